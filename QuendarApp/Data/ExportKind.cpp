/*
 * Converts export kinds and formats to and from text, taking the kinds' names from the core's
 * reports by position in the enumeration.
 */
#include "Data/ExportKind.h"

namespace quendar::app {

// The two enumerations list the same tables in the same order.
static_assert(kAllExportKinds.size() == core::kAllExportReports.size());

std::string_view toString(ExportKind kind) { return core::toString(coreReport(kind)); }

std::optional<ExportKind> parseExportKind(std::string_view text) {
    const std::optional<core::ExportReport> report = core::parseExportReport(text);
    if (!report) return std::nullopt;
    // The position is the only link between the two enumerations: reordering one alone would pick
    // the wrong table while the size check still passed.
    return kAllExportKinds[static_cast<size_t>(*report)];
}

core::ExportReport coreReport(ExportKind kind) { return core::kAllExportReports[static_cast<size_t>(kind)]; }

std::string_view toString(ExportFileFormat format) { return format == ExportFileFormat::json ? "json" : "csv"; }

// Compares against toString, so reading and writing share one spelling.
std::optional<ExportFileFormat> parseExportFileFormat(std::string_view text) {
    for (ExportFileFormat format : kAllExportFileFormats)
        if (toString(format) == text) return format;
    return std::nullopt;
}

}  // namespace quendar::app
