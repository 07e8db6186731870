#pragma once
// The choices of the filter controls, taken from the whole fact cube: every model with its family,
// price and turns, every project with its branches and last activity, and the first and last day
// with data.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Cube/FactCube.h"
#include "Cube/FlatIndex.h"
#include "Foundation/JsonFwd.h"
#include "Foundation/LocalDate.h"
#include "Foundation/PriceBook.h"
#include "Foundation/ZoneClock.h"

namespace quendar::core {

struct ModelOption {
    std::string name;
    std::optional<std::string> family;
    bool isCosted = false;
    int64_t turns = 0;

    const std::string& id() const { return name; }
    friend bool operator==(const ModelOption&, const ModelOption&) = default;
};

struct ProjectOption {
    std::string name;
    std::vector<std::string> branches;  // most recently active first
    int64_t lastActive = 0;             // epoch milliseconds: start of the project's latest quarter hour

    const std::string& id() const { return name; }
    friend bool operator==(const ProjectOption&, const ProjectOption&) = default;
};

struct FilterOptions {
    std::vector<ModelOption> models;      // costed first, then by family rank, then by name
    std::vector<ProjectOption> projects;  // newest first, then by name
    std::optional<LocalDate> firstDate;
    std::optional<LocalDate> lastDate;

    // The costed models' names; every model's name when none is costed.
    std::set<std::string> defaultModels() const;

    friend bool operator==(const FilterOptions&, const FilterOptions&) = default;
};

struct FilterOptionsBuilder {
    FilterOptionsBuilder() = delete;

    // What the choices are made of, summed by name set first: a few hundred sets stand for
    // hundreds of thousands of rows. Sums and extremes only, so rows may be added in parts.
    struct Tally {
        struct SetSums {
            int64_t turns = 0;
            int64_t latest = 0;  // from 0, as the tables' missing value
            bool used = false;
        };
        std::vector<SetSums> bySet;
        std::optional<int64_t> firstQuarter;
        std::optional<int64_t> lastQuarter;

        void add(const FactCube::RowSet& rows, size_t begin, size_t end, size_t nameSets);
    };

    struct PairHash {
        uint64_t operator()(uint64_t key) const { return mixBits(key); }
    };
    // The sums by model, project and project with branch that the choices show. A tally of many
    // rows is summed up once; the few rows a refresh reads again are added to a copy of that.
    struct Rollup {
        IdIndex models;
        std::vector<int64_t> modelTurns;
        IdIndex projects;
        std::vector<int64_t> projectLatest;
        FlatIndex<uint64_t, PairHash> branches;  // project and branch
        std::vector<int64_t> branchLatest;
        std::optional<int64_t> firstQuarter;
        std::optional<int64_t> lastQuarter;

        static Rollup of(const Tally& tally, const FactCube::Keys& keys);
        void add(const FactCube& cube, size_t begin, size_t end);
        void add(const FactCube::Names& names, int64_t turns, int64_t latest);
    };

    static FilterOptions build(const FactCube& cube, const ZoneClock& clock, const PriceBook& book);
    // From the sums of all of the cube's rows.
    static FilterOptions build(const FactCube& cube, const Rollup& rollup, const ZoneClock& clock, const PriceBook& book);
};

// The choices of the latest cube asked about, kept until its rows, the zone or the book change.
// After a refresh only the rows it reloaded are tallied again: the tally of the rows it kept is
// kept. Not locked: one owner (the query engine's executor) uses it.
class FilterOptionsCache {
public:
    // What FilterOptionsBuilder::build(cube, clock, book) gives.
    FilterOptions options(const FactCube& cube, const ZoneClock& clock, const PriceBook& book);

private:
    // Weak, so no earlier rows are kept alive; an owner stays one while any of these names it.
    std::weak_ptr<const FactCube::RowSet> rows_;
    std::weak_ptr<const NameInterner> interner_;
    std::weak_ptr<const FactCube::Keys> keys_;
    std::optional<ZoneClock> clock_;
    std::optional<PriceBook> book_;
    FilterOptions options_;
    FilterOptionsBuilder::Rollup all_;          // of all rows_
    FilterOptionsBuilder::Tally prefix_;        // of the first prefixRows_ of them
    FilterOptionsBuilder::Rollup prefixSums_;  // the same summed up
    size_t prefixRows_ = 0;
};

void to_json(json::Json& out, const ModelOption& value);
void from_json(const json::Json& in, ModelOption& value);
void to_json(json::Json& out, const ProjectOption& value);
void from_json(const json::Json& in, ProjectOption& value);
void to_json(json::Json& out, const FilterOptions& value);
void from_json(const json::Json& in, FilterOptions& value);

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::ModelOption> {
    size_t operator()(const quendar::core::ModelOption& value) const noexcept;
};
template <>
struct std::hash<quendar::core::ProjectOption> {
    size_t operator()(const quendar::core::ProjectOption& value) const noexcept;
};
template <>
struct std::hash<quendar::core::FilterOptions> {
    size_t operator()(const quendar::core::FilterOptions& value) const noexcept;
};
