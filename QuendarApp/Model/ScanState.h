#pragma once
// What the scan controls and status lines show: a scan running (with its latest progress once it
// reported any), the last scan finished or failed, or nothing to show.

#include <optional>
#include <string>
#include <variant>

#include "Data/ScanRecords.h"

namespace quendar::app {

struct ScanState {
    struct Running {
        std::optional<ScanProgress> progress;  // absent until the first report
        friend bool operator==(const Running&, const Running&) = default;
    };
    struct Finished {
        ScanSummary summary;
        friend bool operator==(const Finished&, const Finished&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };

    std::variant<Running, Finished, Failed, Idle> value {Idle{}};

    static ScanState running(std::optional<ScanProgress> progress = std::nullopt) { return {Running{progress}}; }
    static ScanState finished(const ScanSummary& summary) { return {Finished{summary}}; }
    static ScanState failed(std::string message) { return {Failed{std::move(message)}}; }
    static ScanState idle() { return {Idle{}}; }

    bool isRunning() const { return std::holds_alternative<Running>(value); }
    bool isIdle() const { return std::holds_alternative<Idle>(value); }
    // The running scan's latest progress; nullptr when not running or not reported yet.
    const ScanProgress* progress() const;
    const ScanSummary* summary() const;
    const std::string* failure() const;

    friend bool operator==(const ScanState&, const ScanState&) = default;
};

}  // namespace quendar::app
