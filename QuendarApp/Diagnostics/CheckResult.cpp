/*
 * Turns comparisons into named results that carry an explanation only on failure. countEqual
 * checks that a double fits before handing it to the int64_t form of equal, and number() writes
 * the doubles in failure details, so two different values do not print alike.
 */
#include "Diagnostics/CheckResult.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace quendar::app::Check {

namespace {

constexpr double kTwoTo53 = 9007199254740992.0;
constexpr double kTwoTo63 = 9223372036854775808.0;
const std::string kUnequal = " \u2260 ";

}  // namespace

CheckResult that(std::string name, bool condition, std::string detail) {
    if (condition) return {std::move(name), true, {}};
    return {std::move(name), false, std::move(detail)};
}

CheckResult equal(std::string name, double actual, double expected) {
    bool passed = false;
    // Without this test an infinite side would make the tolerance infinite too, and infinity
    // against 5 would pass.
    if (std::isfinite(actual) && std::isfinite(expected)) {
        // The 1.0 keeps the tolerance from shrinking to nothing near zero: 0 against 0.0000005
        // passes, as does 2000000 against 2000001.5, where about 2 is allowed.
        const double tolerance = std::max({1.0, std::fabs(actual), std::fabs(expected)}) * 0.000001;
        passed = std::fabs(actual - expected) <= tolerance;
    }
    if (passed) return {std::move(name), true, {}};
    return {std::move(name), false, number(actual) + kUnequal + number(expected)};
}

CheckResult equal(std::string name, int64_t actual, int64_t expected) {
    if (actual == expected) return {std::move(name), true, {}};
    return {std::move(name), false, std::to_string(actual) + kUnequal + std::to_string(expected)};
}

CheckResult countEqual(std::string name, double actual, int64_t expected) {
    // Converting a double outside the int64_t range is undefined, so it is refused first. The
    // upper bound is exclusive because 2^63 itself does not fit, while -2^63 does.
    if (!std::isfinite(actual) || actual >= kTwoTo63 || actual < -kTwoTo63)
        return {std::move(name), false, number(actual) + kUnequal + std::to_string(expected)};
    return equal(std::move(name), static_cast<int64_t>(actual), expected);
}

CheckResult nonNegative(std::string name, const std::vector<double>& values) {
    const auto offending = std::count_if(values.begin(), values.end(),
                                         [](double value) { return !std::isfinite(value) || value < 0; });
    if (offending == 0) return {std::move(name), true, {}};
    return {std::move(name), false, std::to_string(offending) + " negative or non-finite values"};
}

std::string number(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 64> buffer{};
    const double magnitude = std::fabs(value);
    // Zero is named separately because it lies below the 0.0001 limit. Within these limits the
    // fixed form stays far shorter than the buffer.
    const bool plain = magnitude == 0 || (magnitude >= 0.0001 && magnitude < kTwoTo53);
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer.data(), result.ptr);
    // The shortest fixed form of 3.0 is "3"; the suffix marks it as a double.
    if (plain && text.find('.') == std::string::npos) text += ".0";
    return text;
}

}  // namespace quendar::app::Check
