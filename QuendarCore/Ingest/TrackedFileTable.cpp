/*
 * Keeps rows sorted by path in one vector for binary search, each path split into a shared folder
 * text and a name in one block of bytes. A put replaces a row in place, appends it or leaves it
 * waiting; settle() sorts the waiting rows and merges them in. Until then find() and the indexed
 * reads do not see a waiting row. Dropped rows leave their name bytes behind, counted in
 * unusedBytes_, until settle() finds enough of them to rewrite the block.
 */
#include "Ingest/TrackedFileTable.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "Ingest/Fingerprint.h"

namespace quendar::core {

TrackedFileTable::StoredFingerprint TrackedFileTable::StoredFingerprint::of(std::string_view text) {
    if (text.empty()) return {};
    if (const std::optional<uint64_t> hash = Fingerprint::parse(text)) return {*hash, Form::hash};
    return {0, Form::other};
}

bool TrackedFileTable::StoredFingerprint::matches(std::string_view computed) const {
    // A computed text that does not parse gives an empty optional, which equals no hash, so the
    // answer is then false.
    return form == Form::hash && Fingerprint::parse(computed) == hash;
}

TrackedFileTable::Row TrackedFileTable::Row::of(const TrackedFile& file) {
    return Row{file.size,
               file.modifiedMillis,
               file.consumed,
               file.fingerprintLength,
               file.tailLength,
               StoredFingerprint::of(file.fingerprint),
               StoredFingerprint::of(file.tailFingerprint)};
}

namespace {

// Three-way comparison of the bytes of a1 + a2 with those of b1 + b2 (as unsigned, as the store
// orders paths), without joining them.
int compareJoined(std::string_view a1, std::string_view a2, std::string_view b1, std::string_view b2) {
    for (;;) {
        // A used-up first part is replaced by the second; a side still empty after that has ended
        // and sorts first. "a/" + "b" against "a/b/" + "c" matches "a/", then "b", then ends on
        // the left: -1.
        if (a1.empty()) std::swap(a1, a2);
        if (b1.empty()) std::swap(b1, b2);
        if (a1.empty() || b1.empty()) return a1.empty() ? (b1.empty() ? 0 : -1) : 1;
        const size_t length = std::min(a1.size(), b1.size());
        if (const int order = std::char_traits<char>::compare(a1.data(), b1.data(), length); order != 0)
            return order < 0 ? -1 : 1;
        a1.remove_prefix(length);
        b1.remove_prefix(length);
    }
}

int sign(int order) { return (order > 0) - (order < 0); }

}  // namespace

std::string TrackedFileTable::path(size_t index) const {
    std::string path;
    pathInto(index, path);
    return path;
}

void TrackedFileTable::pathInto(size_t index, std::string& out) const {
    const Entry& entry = entries_[index];
    out.assign(folderOf(entry));
    out.append(nameOf(entry));
}

int TrackedFileTable::compare(const Entry& entry, std::string_view path) const {
    const std::string_view folder = folderOf(entry);
    // With the folder a prefix of the path, only the name and the rest of the path can differ.
    if (path.starts_with(folder)) return sign(nameOf(entry).compare(path.substr(folder.size())));
    return compareJoined(folder, nameOf(entry), path, {});
}

int TrackedFileTable::compare(const Entry& a, const Entry& b) const {
    // Each folder text has one id, so equal ids leave only the names to compare. Different folders
    // do not settle the order by themselves: "a/" sorts before "a/b/", yet "a/z" comes after
    // "a/b/c".
    if (a.folder == b.folder) return sign(nameOf(a).compare(nameOf(b)));
    return compareJoined(folderOf(a), nameOf(a), folderOf(b), nameOf(b));
}

uint32_t TrackedFileTable::folderId(std::string_view folder) {
    // The next id is the number of folders so far, used only when the text is new. Ids are not
    // withdrawn when rows go, so those held by other entries stay valid.
    const auto [at, added] = folderIds_.try_emplace(std::string(folder), static_cast<uint32_t>(folders_.size()));
    if (added) folders_.push_back(&at->first);
    return at->second;
}

std::optional<size_t> TrackedFileTable::find(std::string_view path) const {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), path,
                                     [this](const Entry& entry, std::string_view key) { return compare(entry, key) < 0; });
    if (at == entries_.end() || compare(*at, path) != 0) return std::nullopt;
    return static_cast<size_t>(at - entries_.begin());
}

void TrackedFileTable::put(const TrackedFile& file, const Row& row) {
    // Rows read from the store come in path order: each sorts after the last and joins the table
    // at once, so a table read afresh is never held twice (waiting, then merged).
    const bool last = waiting_.empty() && (entries_.empty() || compare(entries_.back(), file.path) < 0);
    // Once one row waits, every new path waits too, even one that sorts after the whole table.
    if (!last) {
        if (const std::optional<size_t> at = find(file.path)) {
            entries_[*at].row = row;
            return;
        }
    }
    const size_t slash = file.path.rfind('/');
    // The slash stays with the folder: "logs/a/x.jsonl" has its last slash at 6, so the name
    // starts at 7 and the folder is "logs/a/".
    const size_t nameFrom = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(file.path).substr(nameFrom);
    // Entry keeps the length in 32 bits. Checked before anything is added, so the throw leaves the
    // table as it was.
    if (name.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("tracked path too long");
    const size_t needed = names_.size() + name.size();
    // A full block of 800 bytes taking a 10-byte name asks for 900, not 810.
    if (needed > names_.capacity()) names_.reserve(std::max(needed, names_.size() + names_.size() / 8));
    Entry entry{row, names_.size(), static_cast<uint32_t>(name.size()),
                folderId(std::string_view(file.path).substr(0, nameFrom))};
    names_.insert(names_.end(), name.begin(), name.end());
    if (last)
        entries_.push_back(entry);
    else
        waiting_.push_back(entry);
}

void TrackedFileTable::reserveAtEnd(size_t rows, size_t nameBytes) {
    entries_.reserve(entries_.size() + rows);
    names_.reserve(names_.size() + nameBytes);
}

void TrackedFileTable::settle() {
    if (!waiting_.empty()) {
        const auto before = [this](const Entry& a, const Entry& b) { return compare(a, b) < 0; };
        // Written in path order, as a scan writes: mostly sorted already.
        if (!std::is_sorted(waiting_.begin(), waiting_.end(), before))
            std::stable_sort(waiting_.begin(), waiting_.end(), before);
        // A path put twice keeps its last row.
        size_t kept = 0;
        // Equal paths stand in the order they were put, so all but the last of a run are dropped.
        // Each put stored its own copy of the name, hence the unused bytes.
        for (size_t i = 0; i < waiting_.size(); ++i) {
            if (i + 1 < waiting_.size() && compare(waiting_[i], waiting_[i + 1]) == 0)
                unusedBytes_ += waiting_[i].nameBytes;
            else
                waiting_[kept++] = waiting_[i];
        }
        waiting_.resize(kept);
        std::vector<Entry> merged;
        merged.reserve(entries_.size() + waiting_.size());
        // No path is in both lists: put() replaces tabled rows in place and appends to the table
        // only while nothing waits.
        std::merge(entries_.begin(), entries_.end(), waiting_.begin(), waiting_.end(), std::back_inserter(merged),
                   before);
        entries_ = std::move(merged);
        waiting_ = {};
    }
    if (entries_.capacity() - entries_.size() > entries_.size() / 8) entries_.shrink_to_fit();
    if (unusedBytes_ > names_.size() / 4)
        compactText();
    else if (names_.capacity() - names_.size() > names_.size() / 16)
        names_.shrink_to_fit();
}

void TrackedFileTable::erase(std::span<const std::string> paths) {
    // Waiting rows must be in the table first, for find() to see them and for the indexes marked
    // below to hold.
    settle();
    std::vector<bool> gone(entries_.size());
    bool any = false;
    // The check of gone keeps a path given twice from counting its name bytes twice.
    for (const std::string& path : paths)
        if (const std::optional<size_t> at = find(path); at && !gone[*at]) {
            gone[*at] = true;
            any = true;
            unusedBytes_ += entries_[*at].nameBytes;
        }
    // A scan of named files asks with the few it looked at, none of them gone as a rule.
    if (!any) return;
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!gone[i]) entries_[kept++] = entries_[i];
    if (kept == entries_.size()) return;
    entries_.resize(kept);
    entries_.shrink_to_fit();
    // Nothing waits now; this call is for the size checks, which may rewrite the names.
    settle();
}

// Only the offsets in entries_ are rewritten, so waiting_ must be empty here, as it is when
// settle() calls.
void TrackedFileTable::compactText() {
    std::vector<char> names;
    names.reserve(names_.size() - std::min(unusedBytes_, names_.size()));
    for (Entry& entry : entries_) {
        const std::string_view name = nameOf(entry);
        // The old offset is needed to read the name, so it is replaced only after the view is
        // taken, and the old block stays until the loop ends.
        entry.nameAt = names.size();
        names.insert(names.end(), name.begin(), name.end());
    }
    names_ = std::move(names);
    unusedBytes_ = 0;
}

}  // namespace quendar::core
