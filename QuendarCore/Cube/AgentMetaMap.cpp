/*
 * Keeps the metadata of agent runs by id, with the strings packed into one shared text buffer and
 * a small fixed-size entry for each run. The index maps an id to an entry's number, and viewOf()
 * rebuilds the metadata by walking the lengths from the entry's offset. Views point into that
 * buffer, so adding runs or shrinking the map can invalidate them; owned() and at() give copies
 * that last.
 */
#include "Cube/AgentMetaMap.h"

#include <stdexcept>

namespace quendar::core {

namespace {

size_t lengthOf(std::optional<std::string_view> text) { return text ? text->size() : 0; }

// The result points into the argument's string, which has to outlive it.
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

// Entries go in one by one, so the last of several with the same id wins.
AgentMetaMap::AgentMetaMap(std::initializer_list<std::pair<std::string, AgentMeta>> entries) {
    for (const auto& [id, meta] : entries) insert_or_assign(id, meta);
}

void AgentMetaMap::insert_or_assign(std::string_view id, const AgentMeta& meta) {
    insert_or_assign(id, View{meta.type, optionalView(meta.parentSession), optionalView(meta.status), meta.durationMs, meta.toolUses});
}

// Where both maps know an id, the other map's metadata replaces this one's.
void AgentMetaMap::insertAll(const AgentMetaMap& other) {
    for (const Entry& entry : other.entries_) insert_or_assign(other.idOf(entry), other.viewOf(entry));
}

void AgentMetaMap::insert_or_assign(std::string_view id, const View& meta) {
    const size_t added = id.size() + meta.type.size() + lengthOf(meta.parentSession) + lengthOf(meta.status);
    // Tested before the index or the buffer changes, so a refused run leaves the map as it was.
    // The limit also keeps offsets and lengths below the value that marks an absent text.
    if (text_.size() + added >= absent) throw std::length_error("agent metadata beyond 4 GiB");
    // Offers the next free number: a new id receives it, while a known id gets its existing,
    // smaller number back.
    const uint32_t number = index_.findOrAdd(id, static_cast<uint32_t>(entries_.size()), idOfEntry());
    Entry entry;
    entry.offset = static_cast<uint32_t>(text_.size());
    entry.idLength = static_cast<uint32_t>(id.size());
    entry.typeLength = static_cast<uint32_t>(meta.type.size());
    // The order id, type, parent session, status is what viewOf() relies on. For an entry at
    // offset 100 with a 2-byte id and a 7-byte type, the type starts at 102 and the next text at
    // 109.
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
    // The flags keep a recorded 0 apart from a value that was not given.
    entry.hasDuration = meta.durationMs.has_value();
    entry.durationMs = meta.durationMs.value_or(0);
    entry.hasToolUses = meta.toolUses.has_value();
    entry.toolUses = meta.toolUses.value_or(0);
    // A run set again leaves its old text behind: the store holds one row a run.
    if (number < entries_.size()) {
        entries_[number] = entry;
        return;
    }
    entries_.push_back(entry);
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
    // The position moves on only for a text that is present, just as nothing was appended for an
    // absent one. An empty text has length 0 and still counts as present.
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
    const uint32_t entry = index_.find(id, idOfEntry());
    return entry == TextKeyIndex::none ? std::nullopt : std::optional<View>(viewOf(entries_[entry]));
}

AgentMeta AgentMetaMap::at(std::string_view id) const {
    const std::optional<View> found = find(id);
    if (!found) throw std::out_of_range("no metadata for the agent run");
    return found->owned();
}

bool operator==(const AgentMetaMap& a, const AgentMetaMap& b) {
    // Ids are unique within a map, so equal sizes and a match for each entry of one side prove
    // equality. Insertion order and replaced text left in the buffer don't matter.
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
