#pragma once
// The tracking rows a scan classifies files against, kept by the scan coordinator between scans.
// A long-lived process holds them for every log it has seen, so they are held compactly: each
// folder's text once, each file name once in one block of text, and a fixed record a row with the
// fingerprints as numbers (a map of TrackedFiles held each path twice and both fingerprints as
// texts, some 450 bytes a file; whole paths in one block, some 100 bytes a file more).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Store/TrackedFile.h"

namespace quendar::core {

class TrackedFileTable {
public:
    // A fingerprint as stored: none (the empty text), a hash, or a text no window's hash equals.
    struct StoredFingerprint {
        enum class Form : uint8_t { none, hash, other };
        uint64_t hash = 0;
        Form form = Form::none;

        static StoredFingerprint of(std::string_view text);
        // Whether a window's hash, as Fingerprint::compute gives it, is the stored text.
        bool matches(std::string_view computed) const;
        bool isEmpty() const { return form == Form::none; }
    };

    // What classifying a file reads of its row.
    struct Row {
        int64_t size = 0;
        int64_t modifiedMillis = 0;
        int64_t consumed = 0;
        int64_t fingerprintLength = 0;
        int64_t tailLength = 0;
        StoredFingerprint fingerprint;
        StoredFingerprint tailFingerprint;

        static Row of(const TrackedFile& file);
    };

    TrackedFileTable() = default;
    // Moved, never copied: rows name their folders by address.
    TrackedFileTable(TrackedFileTable&&) noexcept = default;
    TrackedFileTable& operator=(TrackedFileTable&&) noexcept = default;

    // Rows are read by index, in path order (bytes as unsigned), once settled.
    size_t size() const { return entries_.size(); }
    std::string path(size_t index) const;
    // The same into a buffer a walk over every row reuses, so it allocates no text a row.
    void pathInto(size_t index, std::string& out) const;
    // The row's path against another: negative, zero or positive as it sorts before, equals or after.
    int comparePath(size_t index, std::string_view path) const { return compare(entries_[index], path); }
    const Row& row(size_t index) const { return entries_[index].row; }
    std::optional<size_t> find(std::string_view path) const;

    // A row read or just written: a tracked path's is replaced where it stands, a new path's joins
    // the table at once when it sorts after every other (rows read from the store come so), else
    // waits beside the table until settle() puts it in order.
    void put(const TrackedFile& file) { put(file, Row::of(file)); }
    // The same with its row made already (a scan makes it on the parse thread).
    void put(const TrackedFile& file, const Row& row);
    // Room for this many rows that will join in path order after every other (a first scan's),
    // with this many bytes of file names, so the table grows to them in one step.
    void reserveAtEnd(size_t rows, size_t nameBytes);
    // Puts the rows waiting in path order and gives back room the table no longer needs.
    void settle();
    // Forgets the rows of these paths (any not tracked is passed over).
    void erase(std::span<const std::string> paths);

private:
    struct Entry {
        Row row;
        uint64_t nameAt = 0;
        uint32_t nameBytes = 0;
        uint32_t folder = 0;  // its text ends with the separator; the empty text for a bare name
    };

    std::string_view folderOf(const Entry& entry) const { return *folders_[entry.folder]; }
    std::string_view nameOf(const Entry& entry) const { return {names_.data() + entry.nameAt, entry.nameBytes}; }
    int compare(const Entry& entry, std::string_view path) const;
    int compare(const Entry& a, const Entry& b) const;
    uint32_t folderId(std::string_view folder);
    // Writes the names of the rows afresh, without the bytes of rows gone.
    void compactText();

    std::unordered_map<std::string, uint32_t> folderIds_;
    std::vector<const std::string*> folders_;  // by id: the keys above, which never move
    // Grown by an eighth at a time: a table settled after a few new files keeps little spare room.
    std::vector<char> names_;
    size_t unusedBytes_ = 0;  // names of rows gone
    std::vector<Entry> entries_;  // path order
    std::vector<Entry> waiting_;  // put since the last settle, new paths only
};

}  // namespace quendar::core
