#pragma once
// The user's daily and monthly spending limits, budget levels and kinds, and the record of one
// delivered budget alert, with the JSON forms kept in the settings table.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "Foundation/DateRange.h"
#include "Foundation/JsonFwd.h"

namespace quendar::core {

struct BudgetSettings {
    static constexpr double defaultWarningFraction = 0.8;

    std::optional<double> dailyLimit;    // USD per local day; absent = no daily budget
    std::optional<double> monthlyLimit;  // USD per local month; absent = no monthly budget
    double warningFraction = defaultWarningFraction;  // share of a limit that counts as a warning

    // No limits, the default warning fraction.
    BudgetSettings() = default;
    // Keeps a limit only when finite and above 0; clamps the fraction to 0...1. Not-a-number,
    // which no ratio reaches, becomes 1, which no ratio below the limit reaches either; unlike
    // not-a-number, it can be stored.
    BudgetSettings(std::optional<double> dailyLimit, std::optional<double> monthlyLimit, double warningFraction);

    friend bool operator==(const BudgetSettings&, const BudgetSettings&) = default;
};

// Decoding takes stored values as they stand (no normalisation); "warningFraction" is required.
void to_json(json::Json& out, const BudgetSettings& settings);
void from_json(const json::Json& in, BudgetSettings& settings);

// Ordered: ok < warning < exceeded.
enum class BudgetLevel { ok, warning, exceeded };
std::string_view toString(BudgetLevel level);
std::optional<BudgetLevel> parseBudgetLevel(std::string_view text);
void to_json(json::Json& out, const BudgetLevel& level);
void from_json(const json::Json& in, BudgetLevel& level);

enum class BudgetKind { daily, monthly };
inline constexpr std::array<BudgetKind, 2> kAllBudgetKinds = {BudgetKind::daily, BudgetKind::monthly};
std::string_view toString(BudgetKind kind);
std::optional<BudgetKind> parseBudgetKind(std::string_view text);
void to_json(json::Json& out, const BudgetKind& kind);
void from_json(const json::Json& in, BudgetKind& kind);

// One budget alert that is due or was delivered: the day (start = end) or month it is about.
struct BudgetAlertRecord {
    BudgetKind kind = BudgetKind::daily;
    DateRange period;
    BudgetLevel level = BudgetLevel::ok;

    friend bool operator==(const BudgetAlertRecord&, const BudgetAlertRecord&) = default;
};

// All three keys required.
void to_json(json::Json& out, const BudgetAlertRecord& record);
void from_json(const json::Json& in, BudgetAlertRecord& record);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::BudgetSettings> {
    size_t operator()(const quendar::core::BudgetSettings& settings) const noexcept;
};

template <>
struct std::hash<quendar::core::BudgetAlertRecord> {
    size_t operator()(const quendar::core::BudgetAlertRecord& record) const noexcept;
};
