#include "Ingest/TrackedFileTable.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "Ingest/Fingerprint.h"

namespace quendar::core {

TrackedFileTable::StoredFingerprint TrackedFileTable::StoredFingerprint::of(std::string_view text) {
    if (text.empty()) return {};
    if (const std::optional<uint64_t> hash = Fingerprint::parse(text)) return {*hash, Form::hash};
    return {0, Form::other};
}

bool TrackedFileTable::StoredFingerprint::matches(std::string_view computed) const {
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

std::string_view TrackedFileTable::path(size_t index) const { return pathOf(entries_[index]); }

std::optional<size_t> TrackedFileTable::find(std::string_view path) const {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), path,
                                     [this](const Entry& entry, std::string_view key) { return pathOf(entry) < key; });
    if (at == entries_.end() || pathOf(*at) != path) return std::nullopt;
    return static_cast<size_t>(at - entries_.begin());
}

void TrackedFileTable::put(const TrackedFile& file) {
    if (const std::optional<size_t> at = find(file.path)) {
        entries_[*at].row = Row::of(file);
        return;
    }
    if (file.path.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("tracked path too long");
    const size_t needed = text_.size() + file.path.size();
    if (needed > text_.capacity()) text_.reserve(std::max(needed, text_.size() + text_.size() / 8));
    Entry entry{Row::of(file), text_.size(), static_cast<uint32_t>(file.path.size())};
    text_.insert(text_.end(), file.path.begin(), file.path.end());
    waiting_.push_back(entry);
}

void TrackedFileTable::settle() {
    if (!waiting_.empty()) {
        const auto before = [this](const Entry& a, const Entry& b) { return pathOf(a) < pathOf(b); };
        // Written in path order, as a scan writes: mostly sorted already.
        if (!std::is_sorted(waiting_.begin(), waiting_.end(), before))
            std::stable_sort(waiting_.begin(), waiting_.end(), before);
        // A path put twice keeps its last row.
        size_t kept = 0;
        for (size_t i = 0; i < waiting_.size(); ++i) {
            if (i + 1 < waiting_.size() && pathOf(waiting_[i]) == pathOf(waiting_[i + 1]))
                unusedBytes_ += waiting_[i].pathBytes;
            else
                waiting_[kept++] = waiting_[i];
        }
        waiting_.resize(kept);
        std::vector<Entry> merged;
        merged.reserve(entries_.size() + waiting_.size());
        std::merge(entries_.begin(), entries_.end(), waiting_.begin(), waiting_.end(), std::back_inserter(merged),
                   before);
        entries_ = std::move(merged);
        waiting_ = {};
    }
    if (unusedBytes_ > text_.size() / 4)
        compactText();
    else if (text_.capacity() - text_.size() > text_.size() / 4)
        text_.shrink_to_fit();
}

void TrackedFileTable::erase(std::span<const std::string> paths) {
    settle();
    std::vector<bool> gone(entries_.size());
    for (const std::string& path : paths)
        if (const std::optional<size_t> at = find(path); at && !gone[*at]) {
            gone[*at] = true;
            unusedBytes_ += entries_[*at].pathBytes;
        }
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (!gone[i]) entries_[kept++] = entries_[i];
    if (kept == entries_.size()) return;
    entries_.resize(kept);
    entries_.shrink_to_fit();
    settle();
}

void TrackedFileTable::compactText() {
    std::vector<char> text;
    text.reserve(text_.size() - std::min(unusedBytes_, text_.size()));
    for (Entry& entry : entries_) {
        const std::string_view path = pathOf(entry);
        entry.pathAt = text.size();
        text.insert(text.end(), path.begin(), path.end());
    }
    text_ = std::move(text);
    unusedBytes_ = 0;
}

}  // namespace quendar::core
