/*
 * Normalises budget limits, converts settings, levels, kinds and alert records to and from JSON,
 * and hashes settings and records for unordered containers. The text forms of the enums serve both
 * directions: writing calls toString, and reading compares the input with toString of the
 * candidates, so a renamed level or kind changes both at once. A text that matches no level or
 * kind ends in json::DecodeError.
 */
#include "Analyses/BudgetSettings.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Foundation/HashCombine.h"
#include "Foundation/JsonSupport.h"

namespace quendar::core {
namespace {

// An absent, infinite, not-a-number, zero or negative limit all come out as absent, so a limit of
// 0 means no budget, not one that is exceeded at once.
std::optional<double> positiveFinite(std::optional<double> limit) {
    if (limit && std::isfinite(*limit) && *limit > 0) return limit;
    return std::nullopt;
}

}  // namespace

// The NaN test has to come before std::clamp, whose comparisons are false for NaN and would hand
// it back unchanged. A fraction of 1.7 becomes 1.0 and -0.2 becomes 0.0.
BudgetSettings::BudgetSettings(std::optional<double> dailyLimit, std::optional<double> monthlyLimit,
                               double warningFraction)
    : dailyLimit(positiveFinite(dailyLimit)),
      monthlyLimit(positiveFinite(monthlyLimit)),
      warningFraction(std::isnan(warningFraction) ? 1.0 : std::clamp(warningFraction, 0.0, 1.0)) {}

void to_json(json::Json& out, const BudgetSettings& settings) {
    out = json::Json::object();
    json::putOptional(out, "dailyLimit", settings.dailyLimit);
    json::putOptional(out, "monthlyLimit", settings.monthlyLimit);
    out["warningFraction"] = settings.warningFraction;
}

void from_json(const json::Json& in, BudgetSettings& settings) {
    // Filled by plain assignment, which bypasses the normalising constructor: a stored limit of 0
    // stays 0. The local also leaves settings untouched when a later key throws.
    BudgetSettings decoded;
    decoded.dailyLimit = json::optionalDouble(in, "dailyLimit");
    decoded.monthlyLimit = json::optionalDouble(in, "monthlyLimit");
    decoded.warningFraction = json::requireDouble(in, "warningFraction");
    settings = decoded;
}

std::string_view toString(BudgetLevel level) {
    switch (level) {
    case BudgetLevel::ok: return "ok";
    case BudgetLevel::warning: return "warning";
    case BudgetLevel::exceeded: return "exceeded";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "ok";
}

std::optional<BudgetLevel> parseBudgetLevel(std::string_view text) {
    for (BudgetLevel level : {BudgetLevel::ok, BudgetLevel::warning, BudgetLevel::exceeded})
        if (toString(level) == text) return level;
    return std::nullopt;
}

void to_json(json::Json& out, const BudgetLevel& level) { out = std::string(toString(level)); }

void from_json(const json::Json& in, BudgetLevel& level) {
    // The string test comes first because get_ref would throw the JSON library's own type error on
    // a number or object, not a DecodeError.
    auto parsed = in.is_string() ? parseBudgetLevel(in.get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) throw json::DecodeError("not a budget level: " + in.dump());
    level = *parsed;
}

std::string_view toString(BudgetKind kind) { return kind == BudgetKind::daily ? "daily" : "monthly"; }

std::optional<BudgetKind> parseBudgetKind(std::string_view text) {
    for (BudgetKind kind : kAllBudgetKinds)
        if (toString(kind) == text) return kind;
    return std::nullopt;
}

void to_json(json::Json& out, const BudgetKind& kind) { out = std::string(toString(kind)); }

void from_json(const json::Json& in, BudgetKind& kind) {
    auto parsed = in.is_string() ? parseBudgetKind(in.get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) throw json::DecodeError("not a budget kind: " + in.dump());
    kind = *parsed;
}

void to_json(json::Json& out, const BudgetAlertRecord& record) {
    out = json::Json{{"kind", record.kind}, {"period", record.period}, {"level", record.level}};
}

void from_json(const json::Json& in, BudgetAlertRecord& record) {
    record = BudgetAlertRecord{json::require(in, "kind").get<BudgetKind>(), json::require(in, "period").get<DateRange>(),
                               json::require(in, "level").get<BudgetLevel>()};
}

}  // namespace quendar::core

namespace {

using quendar::core::hashCombine;

size_t hashOptional(const std::optional<double>& value) {
    // A present value is mixed with 1, to set it apart from an absent one, which hashes to 0.
    return value ? hashCombine(1, std::hash<double>{}(*value)) : 0;
}

}  // namespace

size_t std::hash<quendar::core::BudgetSettings>::operator()(const quendar::core::BudgetSettings& s) const noexcept {
    return hashCombine(hashCombine(hashOptional(s.dailyLimit), hashOptional(s.monthlyLimit)),
                   std::hash<double>{}(s.warningFraction));
}

// Reads the same three fields as the defaulted equality, so equal records hash alike;
// recordingDelivered relies on this to drop repeats.
size_t std::hash<quendar::core::BudgetAlertRecord>::operator()(const quendar::core::BudgetAlertRecord& r) const noexcept {
    size_t seed = static_cast<size_t>(r.kind);
    seed = hashCombine(seed, std::hash<quendar::core::DateRange>{}(r.period));
    return hashCombine(seed, static_cast<size_t>(r.level));
}
