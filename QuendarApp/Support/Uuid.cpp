/*
 * Generates, parses, prints and hashes 16-byte identifiers. Parsing and printing walk the bytes in
 * the same order, high nibble first, so a text that parses prints back as itself in upper case.
 */
#include "Support/Uuid.h"

#include <algorithm>

#include <QByteArray>
#include <QUuid>

#include "Support/ValueHash.h"

namespace quendar::app {

namespace {

// Text positions of the hyphens in the 36-character form; the other 32 positions hold digits.
constexpr std::array<size_t, 4> kHyphens = {8, 13, 18, 23};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Uuid Uuid::random() {
    const QByteArray raw = QUuid::createUuid().toRfc4122();
    Bytes bytes{};
    std::copy_n(reinterpret_cast<const uint8_t*>(raw.constData()), bytes.size(), bytes.begin());
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    size_t nibble = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::find(kHyphens.begin(), kHyphens.end(), i) != kHyphens.end()) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int value = hexValue(text[i]);
        if (value < 0) return std::nullopt;
        // Even nibbles fill the high half: "E7" gives 14 << 4 = 224, then 224 | 7 = 231. The
        // length and hyphen checks leave exactly 32 digits, so the index stays below 16.
        bytes[nibble / 2] = static_cast<uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? value << 4 : value));
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes_.size(); ++i) {
        // These are byte indexes, not text positions: 4 bytes make the first 8 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes_[i] >> 4];
        out += digits[bytes_[i] & 0xF];
    }
    return out;
}

}  // namespace quendar::app

size_t std::hash<quendar::app::Uuid>::operator()(const quendar::app::Uuid& id) const noexcept {
    quendar::app::ValueHash hash;
    for (uint8_t byte : id.bytes()) hash.add(uint64_t{byte});
    return hash.value();
}
