#pragma once
// A 128-bit universally unique identifier; its text form is upper-case hex in 8-4-4-4-12 groups
// without braces ("E71FA219-0C4B-4C2B-9D6E-5A1F3B7C9D20").

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quendar::app {

class Uuid {
public:
    using Bytes = std::array<uint8_t, 16>;

    Uuid() = default;  // all zeros
    explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A new random (version 4) identifier.
    static Uuid random();
    // Hex digits of either case in 8-4-4-4-12 groups, nothing else; otherwise absent.
    static std::optional<Uuid> parse(std::string_view text);

    const Bytes& bytes() const { return bytes_; }
    std::string text() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::Uuid> {
    size_t operator()(const quendar::app::Uuid& id) const noexcept;
};
