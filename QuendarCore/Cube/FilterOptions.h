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
#include "Foundation/JsonSupport.h"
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

    static FilterOptions build(const FactCube& cube, const ZoneClock& clock, const PriceBook& book);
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
