#pragma once
// What prompt caching did to the estimated spend of a slice of usage: hit rate, savings of cache
// reads against the input rate, cache-write spend and its premium, in total, per model, project
// and day.

#include <optional>
#include <string>
#include <vector>

#include "Cube/CubeAggregator.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/LocalDate.h"
#include "Foundation/PriceBook.h"
#include "Foundation/TokenCounts.h"

namespace quendar::core {

struct CacheModelRow {
    std::string model;
    TokenCounts tokens;
    double hitRate = 0;
    double savings = 0;
    double writeSpend = 0;  // five-minute and one-hour writes together

    friend bool operator==(const CacheModelRow&, const CacheModelRow&) = default;
};

struct CacheProjectRow {
    std::string project;
    TokenCounts tokens;
    double hitRate = 0;
    double savings = 0;
    double writeSpend = 0;

    friend bool operator==(const CacheProjectRow&, const CacheProjectRow&) = default;
};

struct DailyCache {
    LocalDate date;
    double hitRate = 0;
    double savings = 0;

    friend bool operator==(const DailyCache&, const DailyCache&) = default;
};

struct CacheReport {
    TokenCounts tokens;  // every sample, priced or not
    double hitRate = 0;
    double savings = 0;       // cache reads against the input rate
    double writeSpend = 0;    // both write durations
    double writeSpend5m = 0;  // includes writes without a duration split
    double writeSpend1h = 0;
    double writePremium = 0;  // writeSpend minus the written tokens at the input rate
    double netSavings = 0;    // savings minus writePremium
    int64_t unattributedWrites = 0;  // cache-write tokens without a duration split
    std::vector<CacheModelRow> byModel;      // savings descending, then model
    std::vector<CacheProjectRow> byProject;  // savings descending, then project
    std::vector<DailyCache> daily;           // one per requested day, in the requested order

    friend bool operator==(const CacheReport&, const CacheReport&) = default;
};

// Every key is required when reading.
void to_json(json::Json& out, const CacheModelRow& row);
void from_json(const json::Json& in, CacheModelRow& row);
void to_json(json::Json& out, const CacheProjectRow& row);
void from_json(const json::Json& in, CacheProjectRow& row);
void to_json(json::Json& out, const DailyCache& day);
void from_json(const json::Json& in, DailyCache& day);
void to_json(json::Json& out, const CacheReport& report);
void from_json(const json::Json& in, CacheReport& report);

namespace CacheAnalyzer {

// One slice of usage: its local day, model id (may be empty) and project (absent = none).
struct Sample {
    LocalDate date;
    std::string model;
    TokenCounts tokens;
    std::optional<std::string> project;

    friend bool operator==(const Sample&, const Sample&) = default;
};

// cacheRead / (input + cacheRead); 0 when that sum is not above 0.
double hitRate(const TokenCounts& tokens);

// Each distinct model is resolved in the book once. Models without a price add their tokens but
// no money. A sample dated outside `days` counts everywhere except the daily list.
CacheReport report(const std::vector<Sample>& samples, const std::vector<LocalDate>& days, const PriceBook& book);
// The report of the view's entries, each a sample of its model's and project's names (the empty
// name for none) and its local day: the same report, without a sample made per entry.
CacheReport report(const CubeAggregator& view, const std::vector<LocalDate>& days, const PriceBook& book);

}  // namespace CacheAnalyzer

}  // namespace quendar::core
