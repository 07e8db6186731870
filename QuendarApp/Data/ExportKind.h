#pragma once
// The tables that can be exported and the two export formats.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/ExportReports.h"

namespace quendar::app {

enum class ExportKind { models, daily, hourly, sessions, projects, branches, agentTypes, agentRuns, tools };

inline constexpr std::array<ExportKind, 9> kAllExportKinds = {
    ExportKind::models,   ExportKind::daily,      ExportKind::hourly,    ExportKind::sessions, ExportKind::projects,
    ExportKind::branches, ExportKind::agentTypes, ExportKind::agentRuns, ExportKind::tools};

// Raw values "models", "daily", "hourly", "sessions", "projects", "branches", "agent-types",
// "agent-runs", "tools": the core report names.
std::string_view toString(ExportKind kind);
// Exact, case-sensitive match of a raw value ("agentTypes" gives nothing).
std::optional<ExportKind> parseExportKind(std::string_view text);
core::ExportReport coreReport(ExportKind kind);

enum class ExportFileFormat { csv, json };

inline constexpr std::array<ExportFileFormat, 2> kAllExportFileFormats = {ExportFileFormat::csv, ExportFileFormat::json};

// "csv" and "json".
std::string_view toString(ExportFileFormat format);
// Exact, case-sensitive ("CSV" gives nothing).
std::optional<ExportFileFormat> parseExportFileFormat(std::string_view text);

}  // namespace quendar::app
