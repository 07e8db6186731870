/*
 * Derives a 16-byte id from a text with two chained 64-bit FNV-1a passes, so equal texts get equal
 * ids and nothing has to be stored.
 */
#include "Live/StableID.h"

#include <cstdint>

namespace quendar::app {

namespace {

constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
constexpr uint64_t kPrime = 0x100000001b3ULL;

uint64_t fnv1a(std::string_view text, uint64_t seed) {
    uint64_t hash = seed;
    for (const char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= kPrime;  // unsigned: wraps modulo 2^64
    }
    return hash;
}

void putBigEndian(uint64_t value, Uuid::Bytes& bytes, size_t offset) {
    for (size_t i = 0; i < 8; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (56 - 8 * i));
}

}  // namespace

Uuid StableID::uuid(std::string_view text) {
    const uint64_t first = fnv1a(text, kOffsetBasis);
    // Starting from the first hash keeps this half from simply repeating the other.
    const uint64_t second = fnv1a(text, first ^ kPrime);
    Uuid::Bytes bytes{};
    putBigEndian(first, bytes, 0);
    putBigEndian(second, bytes, 8);
    return Uuid(bytes);
}

}  // namespace quendar::app
