#include "Cube/SessionTitleMap.h"

#include <functional>
#include <limits>
#include <stdexcept>

namespace quendar::core {

SessionTitleMap::SessionTitleMap(std::initializer_list<std::pair<std::string, SessionTitles>> entries) {
    for (const auto& [id, titles] : entries) insert_or_assign(id, titles);
}

size_t SessionTitleMap::slotOf(std::string_view id) const {
    const size_t mask = slots_.size() - 1;
    for (size_t slot = std::hash<std::string_view>{}(id) & mask;; slot = (slot + 1) & mask) {
        const uint32_t entry = slots_[slot];
        if (entry == 0 || text(entries_[entry - 1].id()) == id) return slot;
    }
}

void SessionTitleMap::growIndex() {
    std::vector<uint32_t> slots(slots_.empty() ? 16 : slots_.size() * 2, 0);
    slots_.swap(slots);
    const size_t mask = slots_.size() - 1;
    for (uint32_t entry : slots) {
        if (entry == 0) continue;
        size_t slot = std::hash<std::string_view>{}(text(entries_[entry - 1].id())) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = entry;
    }
}

void SessionTitleMap::insert_or_assign(std::string_view id, std::optional<std::string_view> custom,
                                       std::optional<std::string_view> generated) {
    const size_t added = id.size() + (custom ? custom->size() : 0) + (generated ? generated->size() : 0);
    if (text_.size() + added >= absent) throw std::length_error("session titles beyond 4 GiB");
    if ((entries_.size() + 1) * 2 > slots_.size()) growIndex();
    const size_t slot = slotOf(id);
    Entry entry{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(id.size())};
    text_.append(id);
    if (custom) {
        entry.customLength = static_cast<uint32_t>(custom->size());
        text_.append(*custom);
    }
    if (generated) {
        entry.generatedLength = static_cast<uint32_t>(generated->size());
        text_.append(*generated);
    }
    // A session's titles set again leave their old text behind: the store holds one row a session.
    if (slots_[slot] != 0) {
        entries_[slots_[slot] - 1] = entry;
        return;
    }
    entries_.push_back(entry);
    slots_[slot] = static_cast<uint32_t>(entries_.size());
}

void SessionTitleMap::shrinkToFit() {
    text_.shrink_to_fit();
    entries_.shrink_to_fit();
}

int32_t SessionTitleMap::indexOf(std::string_view id) const {
    if (slots_.empty()) return none;
    const uint32_t entry = slots_[slotOf(id)];
    return entry == 0 ? none : static_cast<int32_t>(entry - 1);
}

SessionTitles SessionTitleMap::titles(int32_t index) const {
    const auto owned = [](std::optional<std::string_view> text) {
        return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
    };
    return SessionTitles{owned(custom(index)), owned(generated(index))};
}

std::optional<SessionTitles> SessionTitleMap::find(std::string_view id) const {
    const int32_t index = indexOf(id);
    return index == none ? std::nullopt : std::optional<SessionTitles>(titles(index));
}

SessionTitles SessionTitleMap::at(std::string_view id) const {
    const int32_t index = indexOf(id);
    if (index == none) throw std::out_of_range("no titles for the session");
    return titles(index);
}

bool operator==(const SessionTitleMap& a, const SessionTitleMap& b) {
    if (a.size() != b.size()) return false;
    for (int32_t index = 0; index < static_cast<int32_t>(a.size()); ++index) {
        const int32_t other = b.indexOf(a.id(index));
        if (other == SessionTitleMap::none || a.custom(index) != b.custom(other) ||
            a.generated(index) != b.generated(other))
            return false;
    }
    return true;
}

}  // namespace quendar::core
