#pragma once
// One outcome of the self-check (what was asserted, whether it held, why not) and the assertions
// that make them. Amounts compare within a relative tolerance; anything not finite fails.

#include <cstdint>
#include <string>
#include <vector>

namespace quendar::app {

struct CheckResult {
    std::string name;
    bool passed = false;
    std::string detail;  // empty when it passed and for checks that give no reason

    friend bool operator==(const CheckResult&, const CheckResult&) = default;
};

namespace Check {

CheckResult that(std::string name, bool condition, std::string detail = {});

// Within max(1, |actual|, |expected|) × 1e-6; NaN or infinity on either side fails.
// Detail: "actual ≠ expected" in the shortest form that reads back the same.
CheckResult equal(std::string name, double actual, double expected);
CheckResult equal(std::string name, int64_t actual, int64_t expected);
// Resolves the overload for plain int literals.
inline CheckResult equal(std::string name, int actual, int expected) {
    return equal(std::move(name), static_cast<int64_t>(actual), static_cast<int64_t>(expected));
}

// Every value finite and not below zero (-0.0 counts as zero).
// Detail: "<n> negative or non-finite values".
CheckResult nonNegative(std::string name, const std::vector<double>& values);

// A headline figure (held as a double) compared as a whole number: truncated toward zero when it
// fits a 64-bit integer; NaN, infinity or a value beyond that range fails with the value shown.
CheckResult countEqual(std::string name, double actual, int64_t expected);

// The shortest decimal text that reads back to the same double: plain for 1e-4 ≤ |x| < 2^53 (a
// whole number keeps ".0"), scientific otherwise ("1e-05", "1e+16"); "inf", "-inf", "nan".
std::string number(double value);

}  // namespace Check

}  // namespace quendar::app
