/*
 * Decides by plain arithmetic whether the trailing panel gets a column, floats or stays hidden,
 * and how wide it is. place() finds the kind, looks up its width and tests the room left;
 * dragged() is the separate path for resizing.
 */
#include "Panels/PanelLayout.h"

#include <algorithm>
#include <cmath>

namespace quendar::app {

// Expects lower not to exceed upper; NaN gives the lower bound.
double WidthRange::clamped(double width) const {
    if (std::isnan(width)) return lower;
    return std::min(upper, std::max(lower, width));
}

PanelKind PanelLayout::kind(const std::optional<TrailingPanel>& panel) {
    if (!panel) return PanelKind::none;
    if (panel->sessionID()) return PanelKind::session;
    if (panel->tool()) return PanelKind::tool;
    // A panel with neither a session nor a tool counts as the filters.
    return PanelKind::filters;
}

double PanelLayout::width(PanelKind kind, const Widths& widths) {
    switch (kind) {
        case PanelKind::none:
            return 0;
        case PanelKind::filters:
            return filtersWidth;
        case PanelKind::session:
            return widths.session;
        case PanelKind::tool:
            return widths.tool;
    }
    return 0;
}

bool PanelLayout::isWide(double available, double panelWidth) { return available - panelWidth >= minimumScreenWidth; }

PanelLayout::Placement PanelLayout::place(const std::optional<TrailingPanel>& panel, double available,
                                          const Widths& widths, bool overlayRequested) {
    const PanelKind panelKind = kind(panel);
    if (panelKind == PanelKind::none) return {};
    const double w = width(panelKind, widths);
    // A 380-point panel gets a column from 980 points up; at 979 the screen would keep 599.
    if (isWide(available, w)) return {Mode::column, w};
    if (panelKind == PanelKind::filters && !overlayRequested) return {Mode::hidden, w};
    // Capped at the area's width and kept from going negative.
    return {Mode::floating, std::max(0.0, std::min(available, w))};
}

double PanelLayout::storedWidth(std::optional<double> stored) {
    return stored && std::isfinite(*stored) ? *stored : defaultWidth;
}

double PanelLayout::dragged(double startWidth, double translation, const WidthRange& range) {
    // From 380, a translation of -50 gives 430; +100 gives 280, which the session range raises to
    // 340.
    return range.clamped(startWidth - translation);
}

}  // namespace quendar::app
