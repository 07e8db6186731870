#include "Cube/AgentMetaMap.h"

#include <functional>
#include <stdexcept>

namespace quendar::core {

namespace {

size_t lengthOf(std::optional<std::string_view> text) { return text ? text->size() : 0; }

std::optional<std::string_view> optionalView(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

std::optional<std::string> ownedText(std::optional<std::string_view> text) {
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

}  // namespace

AgentMeta AgentMetaMap::View::owned() const {
    return AgentMeta{std::string(type), ownedText(parentSession), ownedText(status), durationMs, toolUses};
}

AgentMetaMap::AgentMetaMap(std::initializer_list<std::pair<std::string, AgentMeta>> entries) {
    for (const auto& [id, meta] : entries) insert_or_assign(id, meta);
}

size_t AgentMetaMap::slotOf(std::string_view id) const {
    const size_t mask = slots_.size() - 1;
    for (size_t slot = std::hash<std::string_view>{}(id) & mask;; slot = (slot + 1) & mask) {
        const uint32_t entry = slots_[slot];
        if (entry == 0 || idOf(entries_[entry - 1]) == id) return slot;
    }
}

void AgentMetaMap::growIndex() {
    std::vector<uint32_t> slots(slots_.empty() ? 16 : slots_.size() * 2, 0);
    slots_.swap(slots);
    const size_t mask = slots_.size() - 1;
    for (uint32_t entry : slots) {
        if (entry == 0) continue;
        size_t slot = std::hash<std::string_view>{}(idOf(entries_[entry - 1])) & mask;
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        slots_[slot] = entry;
    }
}

void AgentMetaMap::insert_or_assign(std::string_view id, const AgentMeta& meta) {
    insert_or_assign(id, View{meta.type, optionalView(meta.parentSession), optionalView(meta.status), meta.durationMs, meta.toolUses});
}

void AgentMetaMap::insertAll(const AgentMetaMap& other) {
    for (const Entry& entry : other.entries_) insert_or_assign(other.idOf(entry), other.viewOf(entry));
}

void AgentMetaMap::insert_or_assign(std::string_view id, const View& meta) {
    const size_t added = id.size() + meta.type.size() + lengthOf(meta.parentSession) + lengthOf(meta.status);
    if (text_.size() + added >= absent) throw std::length_error("agent metadata beyond 4 GiB");
    if ((entries_.size() + 1) * 2 > slots_.size()) growIndex();
    const size_t slot = slotOf(id);
    Entry entry;
    entry.offset = static_cast<uint32_t>(text_.size());
    entry.idLength = static_cast<uint32_t>(id.size());
    entry.typeLength = static_cast<uint32_t>(meta.type.size());
    text_.append(id);
    text_.append(meta.type);
    if (meta.parentSession) {
        entry.parentLength = static_cast<uint32_t>(meta.parentSession->size());
        text_.append(*meta.parentSession);
    }
    if (meta.status) {
        entry.statusLength = static_cast<uint32_t>(meta.status->size());
        text_.append(*meta.status);
    }
    entry.hasDuration = meta.durationMs.has_value();
    entry.durationMs = meta.durationMs.value_or(0);
    entry.hasToolUses = meta.toolUses.has_value();
    entry.toolUses = meta.toolUses.value_or(0);
    // A run set again leaves its old text behind: the store holds one row a run.
    if (slots_[slot] != 0) {
        entries_[slots_[slot] - 1] = entry;
        return;
    }
    entries_.push_back(entry);
    slots_[slot] = static_cast<uint32_t>(entries_.size());
}

void AgentMetaMap::shrinkToFit() {
    text_.shrink_to_fit();
    entries_.shrink_to_fit();
}

AgentMetaMap::View AgentMetaMap::viewOf(const Entry& entry) const {
    View view;
    uint32_t at = entry.offset + entry.idLength;
    view.type = text(at, entry.typeLength);
    at += entry.typeLength;
    if (entry.parentLength != absent) {
        view.parentSession = text(at, entry.parentLength);
        at += entry.parentLength;
    }
    if (entry.statusLength != absent) view.status = text(at, entry.statusLength);
    if (entry.hasDuration) view.durationMs = entry.durationMs;
    if (entry.hasToolUses) view.toolUses = entry.toolUses;
    return view;
}

std::optional<AgentMetaMap::View> AgentMetaMap::find(std::string_view id) const {
    if (slots_.empty()) return std::nullopt;
    const uint32_t entry = slots_[slotOf(id)];
    return entry == 0 ? std::nullopt : std::optional<View>(viewOf(entries_[entry - 1]));
}

AgentMeta AgentMetaMap::at(std::string_view id) const {
    const std::optional<View> found = find(id);
    if (!found) throw std::out_of_range("no metadata for the agent run");
    return found->owned();
}

bool operator==(const AgentMetaMap& a, const AgentMetaMap& b) {
    if (a.size() != b.size()) return false;
    const auto same = [](const AgentMetaMap::View& x, const AgentMetaMap::View& y) {
        return x.type == y.type && x.parentSession == y.parentSession && x.status == y.status &&
               x.durationMs == y.durationMs && x.toolUses == y.toolUses;
    };
    for (const AgentMetaMap::Entry& entry : a.entries_) {
        const std::optional<AgentMetaMap::View> other = b.find(a.idOf(entry));
        if (!other || !same(a.viewOf(entry), *other)) return false;
    }
    return true;
}

}  // namespace quendar::core
