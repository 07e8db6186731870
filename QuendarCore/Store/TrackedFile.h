#pragma once
// What is remembered of one log file between scans (one row of table `files`), and what
// writing one file's records changed in the database.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quendar::core {

struct TrackedFile {
    std::string path;            // as discovery reported it; the row's key
    int64_t size = 0;            // bytes, as seen at discovery
    int64_t modifiedMillis = 0;  // modification time at discovery, epoch milliseconds
    int64_t consumed = 0;        // end of the last complete line read; the next read starts here
    std::string fingerprint;     // of the first fingerprintLength bytes
    int64_t fingerprintLength = 0;  // min(consumed, 1024)
    std::string tailFingerprint;    // of the tailLength bytes ending at consumed
    int64_t tailLength = 0;         // min(consumed, 1024)

    friend bool operator==(const TrackedFile&, const TrackedFile&) = default;
};

struct WriteCounts {
    int64_t turnsAdded = 0;
    int64_t turnsUpdated = 0;
    // Earliest turn timestamp (epoch ms) the write added or changed; absent when no turn changed.
    std::optional<int64_t> earliestChange;

    static WriteCounts zero() { return {}; }

    WriteCounts& operator+=(const WriteCounts& other);
    friend WriteCounts operator+(WriteCounts a, const WriteCounts& b) { return a += b; }
    friend bool operator==(const WriteCounts&, const WriteCounts&) = default;
};

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::TrackedFile> {
    size_t operator()(const quendar::core::TrackedFile& file) const noexcept;
};
