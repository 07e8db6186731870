#pragma once
// Short texts that identify a window of a log file's bytes (64-bit FNV-1a in lower-case hex), so a
// scan can tell a file that only grew from one that was rewritten.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quendar::core {

struct Fingerprint {
    struct Outcome {
        enum class Kind { value, failed, tooShort };

        Kind kind = Kind::value;
        std::string text;  // the hash for value, the reason for failed, empty for tooShort

        static Outcome value(std::string hash) { return {Kind::value, std::move(hash)}; }
        static Outcome failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
        static Outcome tooShort() { return {Kind::tooShort, {}}; }

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // Hashes `length` bytes at `offset`. A length of 0 or less gives the empty text without
    // touching the file; a negative offset, or a file that ends inside the window, gives tooShort.
    static Outcome compute(const std::string& path, int64_t offset, int64_t length);
    // The same on a descriptor the caller opened and closes.
    static Outcome compute(int fd, int64_t offset, int64_t length);
    // Reads the window's bytes into `into` (room for `length`) instead of hashing them: value
    // with an empty text, failed or tooShort as compute answers.
    static Outcome read(int fd, int64_t offset, int64_t length, char* into);

    // FNV-1a 64 of the bytes, in lower-case hex without leading zeros.
    static std::string hash(std::string_view bytes);
    // hash of each, side by side: each byte's multiply waits for the one before, so two windows
    // hashed together take about the time of one.
    static std::pair<std::string, std::string> hashPair(std::string_view first, std::string_view second);
    // The number behind a text in hash's form; absent for any other text (empty, upper case,
    // leading zeros), which no hash equals.
    static std::optional<uint64_t> parse(std::string_view text);
};

}  // namespace quendar::core
