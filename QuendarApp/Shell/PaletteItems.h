#pragma once
// The rows of the command palette: what each row stands for (its kind), its texts and symbol; the
// highlighted row with its wrap-around movement; and the action rows offered for a screen. Pure
// values and functions: nothing here touches the model or the provider.

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Data/ExportKind.h"
#include "Data/RangePreset.h"
#include "Data/SessionRecords.h"
#include "Loading/Screen.h"

namespace quendar::app {

struct PaletteItem {
    struct ScreenRow {
        Screen screen;
        friend bool operator==(const ScreenRow&, const ScreenRow&) = default;
    };
    struct RangeRow {
        RangePreset preset;
        friend bool operator==(const RangeRow&, const RangeRow&) = default;
    };
    struct ProjectRow {
        std::string name;
        friend bool operator==(const ProjectRow&, const ProjectRow&) = default;
    };
    struct SessionRow {
        std::string id;
        friend bool operator==(const SessionRow&, const SessionRow&) = default;
    };
    struct Scan {
        friend bool operator==(const Scan&, const Scan&) = default;
    };
    struct CopyLink {
        friend bool operator==(const CopyLink&, const CopyLink&) = default;
    };
    struct ExportTable {
        ExportKind kind;
        friend bool operator==(const ExportTable&, const ExportTable&) = default;
    };
    struct SaveSummary {
        friend bool operator==(const SaveSummary&, const SaveSummary&) = default;
    };
    struct CopySummary {
        friend bool operator==(const CopySummary&, const CopySummary&) = default;
    };
    struct ToggleFilters {
        friend bool operator==(const ToggleFilters&, const ToggleFilters&) = default;
    };
    struct ResetFilters {
        friend bool operator==(const ResetFilters&, const ResetFilters&) = default;
    };

    // What choosing the row does; also the row's identity in a list.
    using Kind = std::variant<ScreenRow, RangeRow, ProjectRow, SessionRow, Scan, CopyLink, ExportTable, SaveSummary,
                              CopySummary, ToggleFilters, ResetFilters>;

    Kind kind;
    QString title;     // the only text a query is matched against
    QString subtitle;  // shown at the row's trailing end
    QString symbol;

    const Kind& id() const { return kind; }

    // The rows of the fixed vocabulary.
    static PaletteItem screen(Screen screen);
    static PaletteItem range(RangePreset preset);
    static PaletteItem project(const std::string& name);
    static PaletteItem session(const app::SessionRow& row);

    friend bool operator==(const PaletteItem&, const PaletteItem&) = default;
};

size_t hashValue(const PaletteItem::Kind& kind);

// The highlighted row's position; readers clamp it to the current list.
struct PaletteSelection {
    int index = 0;

    // One step down (+1) or up (-1) from the clamped position, wrapping at both ends; 0 for an
    // empty list.
    PaletteSelection moved(int by, int count) const;

    friend bool operator==(const PaletteSelection&, const PaletteSelection&) = default;
};

namespace PaletteActions {

// The table a screen can export from the palette, with its name; none for cache, budget and
// insights.
struct ScreenTable {
    ExportKind kind;
    QString name;
};
std::optional<ScreenTable> tableOf(Screen screen);

// The action rows for the screen shown: scan, copy link, filters, reset (only with active
// filters), export (only for a screen with a table), save and copy the summary image.
std::vector<PaletteItem> items(Screen screen, bool filtersShown, bool hasActiveFilters);

}  // namespace PaletteActions

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::PaletteItem::Kind> {
    size_t operator()(const quendar::app::PaletteItem::Kind& kind) const noexcept {
        return quendar::app::hashValue(kind);
    }
};
