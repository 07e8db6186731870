#pragma once
// The two orders in which the session and tool lists sort names: text order (Unicode scalar
// values after canonical composition: case-sensitive, the same in every locale) and the
// localized case-insensitive order of the user's locale.

#include <compare>
#include <memory>
#include <string>
#include <string_view>

namespace quendar::core {

// Canonically equivalent texts are equivalent; ASCII texts compare byte by byte.
std::weak_ordering compareText(std::string_view a, std::string_view b);
inline bool textLess(std::string_view a, std::string_view b) { return compareText(a, b) < 0; }

// Ignores letter case but not accents, as the locale's collation has it. Building one loads the
// collation; comparing is thread-safe.
class LocalizedCaseInsensitiveOrder {
public:
    // The process's current ICU locale. The POSIX ("C") locale collates in plain code-point order,
    // which would not ignore case, so it stands for the root collation instead.
    LocalizedCaseInsensitiveOrder();
    // A locale by ICU name ("en_US", "sv_SE").
    explicit LocalizedCaseInsensitiveOrder(const std::string& localeName);
    ~LocalizedCaseInsensitiveOrder();
    LocalizedCaseInsensitiveOrder(LocalizedCaseInsensitiveOrder&&) noexcept;
    LocalizedCaseInsensitiveOrder& operator=(LocalizedCaseInsensitiveOrder&&) noexcept;

    std::weak_ordering compare(std::string_view a, std::string_view b) const;

private:
    struct Collation;
    std::unique_ptr<Collation> collation_;  // absent when ICU could not load one: text order then
};

}  // namespace quendar::core
