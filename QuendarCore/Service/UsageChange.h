#pragma once
// A notice that the usage data or the prices changed, so whoever shows them can reload.

#include <cstddef>
#include <functional>
#include <variant>

#include "Ingest/ScanSummary.h"

namespace quendar::core {

class UsageChange {
public:
    // A scan finished and changed data; its summary.
    struct DataChanged {
        ScanSummary summary;
        friend bool operator==(const DataChanged&, const DataChanged&) = default;
    };
    // The price book was replaced or reset.
    struct PricesChanged {
        friend bool operator==(const PricesChanged&, const PricesChanged&) = default;
    };
    using Case = std::variant<DataChanged, PricesChanged>;

    static UsageChange dataChanged(ScanSummary summary) { return UsageChange(DataChanged{std::move(summary)}); }
    static UsageChange pricesChanged() { return UsageChange(PricesChanged{}); }

    const Case& changeCase() const { return case_; }
    // The scan's summary for a data change; null for a price change.
    const ScanSummary* summary() const {
        const auto* data = std::get_if<DataChanged>(&case_);
        return data ? &data->summary : nullptr;
    }
    bool isDataChanged() const { return std::holds_alternative<DataChanged>(case_); }
    bool isPricesChanged() const { return std::holds_alternative<PricesChanged>(case_); }

    friend bool operator==(const UsageChange&, const UsageChange&) = default;

private:
    explicit UsageChange(Case change) : case_(std::move(change)) {}

    Case case_;
};

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::UsageChange> {
    size_t operator()(const quendar::core::UsageChange& change) const noexcept {
        const auto* summary = change.summary();
        return summary ? std::hash<quendar::core::ScanSummary>{}(*summary) * 31u + 1u : 0x5eedu;
    }
};
