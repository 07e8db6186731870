/*
 * Appends each session's id and titles to one shared string and keeps their start and lengths in
 * an entry, so a lookup goes from the id through the index to an entry number, then to views cut
 * from the text. The index reads ids back through the entries, so the two must stay in step. An
 * insertion can move the text and end earlier views; titles, find and at return copies instead.
 */
#include "Cube/SessionTitleMap.h"

#include <stdexcept>

namespace quendar::core {

SessionTitleMap::SessionTitleMap(std::initializer_list<std::pair<std::string, SessionTitles>> entries) {
    for (const auto& [id, titles] : entries) insert_or_assign(id, titles);
}

void SessionTitleMap::insert_or_assign(std::string_view id, std::optional<std::string_view> custom,
                                       std::optional<std::string_view> generated) {
    const size_t added = id.size() + (custom ? custom->size() : 0) + (generated ? generated->size() : 0);
    // Checked before anything is stored, so a refused insertion changes nothing. Staying below
    // `absent` also keeps a real length from reading as a missing title.
    if (text_.size() + added >= absent) throw std::length_error("session titles beyond 4 GiB");
    // With three entries, a new id gets number 3 and is pushed below; a known one gets 0 to 2 and
    // is overwritten.
    const uint32_t number = index_.findOrAdd(id, static_cast<uint32_t>(entries_.size()), idOfEntry());
    // Taken before the appends: at offset 10, id "s1" and custom "Fix" put the generated title at
    // 15.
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
    if (number < entries_.size()) {
        entries_[number] = entry;
        return;
    }
    entries_.push_back(entry);
}

void SessionTitleMap::shrinkToFit() {
    text_.shrink_to_fit();
    entries_.shrink_to_fit();
}

int32_t SessionTitleMap::indexOf(std::string_view id) const {
    const uint32_t entry = index_.find(id, idOfEntry());
    return entry == TextKeyIndex::none ? none : static_cast<int32_t>(entry);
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
    // Ids are distinct within a map, so with equal sizes looking up a's ids in b is enough.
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
