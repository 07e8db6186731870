/*
 * Builds palette rows as plain values and works out their hash, the movement of the highlight and
 * the actions on offer. The kind in each row is a variant that both carries what the row needs
 * when chosen and identifies it, so titles may repeat without rows being confused. The factories
 * make the screen, range, project and session rows, while the action rows are assembled in one
 * list that asks for the screen's table to decide on the export row. No state is kept between
 * calls.
 */
#include "Shell/PaletteItems.h"

#include <functional>
#include <string_view>

#include "Shell/Shortcuts.h"
#include "Support/QtText.h"

namespace quendar::app {

namespace {

// The shifts make the result depend on which argument is the seed, so swapping the two generally
// gives another hash. The arithmetic is unsigned, so overflow just wraps.
size_t combine(size_t seed, size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

}  // namespace

PaletteItem PaletteItem::screen(Screen screen) {
    return {ScreenRow{screen}, qtText(screenTitle(screen)), Shortcuts::text(Shortcuts::screen(screen)),
            qtText(screenSymbol(screen))};
}

// The qualifier on title is needed: inside this class the bare name would find the data member
// instead of the free function.
PaletteItem PaletteItem::range(RangePreset preset) {
    return {RangeRow{preset}, qtText(app::title(preset)), QStringLiteral("Date range"), QStringLiteral("calendar")};
}

PaletteItem PaletteItem::project(const std::string& name) {
    return {ProjectRow{name}, QString::fromStdString(name), QStringLiteral("Filter by project"), QStringLiteral("folder")};
}

// The parameter type is qualified because SessionRow alone means the nested row kind here. The
// full id goes into the kind, while the subtitle shows only the short one, so sessions that look
// alike remain distinct rows.
PaletteItem PaletteItem::session(const app::SessionRow& row) {
    return {SessionRow{row.id}, QString::fromStdString(row.displayTitle()),
            QString::fromStdString(row.project) + QStringLiteral(" \u00B7 ") + QString::fromStdString(row.shortID()),
            QStringLiteral("bubble.left")};
}

// Seeding with the variant's index separates kinds that hold equal data, such as a project name
// and a session id with the same characters. Only fields that equality compares are hashed, so
// equal kinds get equal hashes. A new alternative with data needs its own branch, or all its
// values fall into the last one and share a single hash.
size_t hashValue(const PaletteItem::Kind& kind) {
    const size_t seed = kind.index();
    return std::visit(
        [seed](const auto& row) -> size_t {
            using Row = std::decay_t<decltype(row)>;
            if constexpr (std::is_same_v<Row, PaletteItem::ScreenRow>)
                return combine(seed, std::hash<Screen>{}(row.screen));
            else if constexpr (std::is_same_v<Row, PaletteItem::RangeRow>)
                return combine(seed, std::hash<std::string_view>{}(toString(row.preset)));
            else if constexpr (std::is_same_v<Row, PaletteItem::ProjectRow>)
                return combine(seed, std::hash<std::string>{}(row.name));
            else if constexpr (std::is_same_v<Row, PaletteItem::SessionRow>)
                return combine(seed, std::hash<std::string>{}(row.id));
            else if constexpr (std::is_same_v<Row, PaletteItem::ExportTable>)
                return combine(seed, std::hash<std::string_view>{}(toString(row.kind)));
            else
                return combine(seed, 0);
        },
        kind);
}

PaletteSelection PaletteSelection::moved(int by, int count) const {
    if (count <= 0) return {0};
    // The list may have become shorter since the index was stored, so the move starts from the
    // last row that still exists.
    const int start = std::min(index, count - 1);
    int next = (start + by) % count;
    // The remainder keeps the sign of the dividend in C++. With 3 rows, going up from 0 gives -1,
    // which becomes 2 here; going down from 2 gives 3 % 3 = 0 and skips this step.
    if (next < 0) next = (next + count) % count;
    return {std::max(0, next)};
}

namespace PaletteActions {

std::optional<ScreenTable> tableOf(Screen screen) {
    switch (screen) {
        case Screen::overview: return ScreenTable {ExportKind::daily, QStringLiteral("Daily usage")};
        case Screen::activity: return ScreenTable {ExportKind::hourly, QStringLiteral("Hourly activity")};
        case Screen::models: return ScreenTable {ExportKind::models, QStringLiteral("Spend by model")};
        case Screen::projects: return ScreenTable {ExportKind::projects, QStringLiteral("Spend by project")};
        case Screen::sessions: return ScreenTable {ExportKind::sessions, QStringLiteral("Sessions")};
        case Screen::agents: return ScreenTable {ExportKind::agentRuns, QStringLiteral("Agent runs")};
        case Screen::tools: return ScreenTable {ExportKind::tools, QStringLiteral("Tools")};
        case Screen::cache:
        case Screen::budget:
        case Screen::insights: return std::nullopt;
    }
    // Reached only for a value outside the enumerators. Leaving out a default case lets compilers
    // warn when a new screen is not handled above.
    return std::nullopt;
}

// The order of the pushes is the order in which the palette lists the actions. There are five to
// seven rows: cache without active filters gets five, sessions with active filters gets all seven.
std::vector<PaletteItem> items(Screen screen, bool filtersShown, bool hasActiveFilters) {
    std::vector<PaletteItem> rows;
    rows.push_back({PaletteItem::Scan{}, QStringLiteral("Scan now"), Shortcuts::text(Shortcuts::scanNow()),
                    QStringLiteral("arrow.clockwise")});
    rows.push_back({PaletteItem::CopyLink{}, QStringLiteral("Copy link to this view"),
                    Shortcuts::text(Shortcuts::copyLink()), QStringLiteral("link")});
    // The title names what choosing the row will do, so typing "hide" finds it only while the
    // filters are shown.
    rows.push_back({PaletteItem::ToggleFilters{},
                    filtersShown ? QStringLiteral("Hide filters") : QStringLiteral("Show filters"),
                    Shortcuts::text(Shortcuts::toggleFilters()), QStringLiteral("line.3.horizontal.decrease.circle")});
    if (hasActiveFilters)
        rows.push_back({PaletteItem::ResetFilters{}, QStringLiteral("Reset filters"),
                        QStringLiteral("Last 30 days, everything"), QStringLiteral("arrow.uturn.backward")});
    if (const std::optional<ScreenTable> table = tableOf(screen))
        rows.push_back({PaletteItem::ExportTable{table->kind}, QStringLiteral("Export current table\u2026"),
                        table->name + QStringLiteral(" as CSV"), QStringLiteral("tablecells")});
    rows.push_back({PaletteItem::SaveSummary{}, QStringLiteral("Save summary image\u2026"), QStringLiteral("PNG"),
                    QStringLiteral("photo")});
    rows.push_back({PaletteItem::CopySummary{}, QStringLiteral("Copy summary image"), QStringLiteral("PNG"),
                    QStringLiteral("doc.on.doc")});
    return rows;
}

}  // namespace PaletteActions

}  // namespace quendar::app
