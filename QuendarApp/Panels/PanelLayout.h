#pragma once
// Where the detail area puts its trailing panel: the panel's width, a column beside the screen
// when at least 600 points are left for the screen, else floating over the screen's trailing edge
// (the filters only while an overlay is requested), and how dragging a panel's edge resizes it.

#include <optional>

#include "Model/TrailingPanel.h"

namespace quendar::app {

// The panel kind, without its payload: moving from one session to another is no change of kind.
enum class PanelKind { none, filters, session, tool };

struct WidthRange {
    double lower = 0;
    double upper = 0;

    double clamped(double width) const;
    friend bool operator==(const WidthRange&, const WidthRange&) = default;
};

struct PanelLayout {
    PanelLayout() = delete;

    static constexpr double defaultWidth = 380;
    static constexpr double filtersWidth = 290;
    static constexpr double minimumScreenWidth = 600;
    static constexpr WidthRange sessionRange{340, 900};
    static constexpr WidthRange toolRange{320, 520};

    // The user's stored widths, read as stored (only a drag clamps them).
    struct Widths {
        double session = defaultWidth;
        double tool = defaultWidth;
    };

    enum class Mode {
        none,      // no panel
        column,    // beside the screen
        floating,  // over the screen's trailing edge, with a shadow
        hidden,    // the filters in a narrow area with no overlay requested
    };

    struct Placement {
        Mode mode = Mode::none;
        double width = 0;  // of the whole panel, its edge included

        friend bool operator==(const Placement&, const Placement&) = default;
    };

    static PanelKind kind(const std::optional<TrailingPanel>& panel);
    static double width(PanelKind kind, const Widths& widths);
    // Wide when the screen keeps at least 600 points beside the panel.
    static bool isWide(double available, double panelWidth);
    static Placement place(const std::optional<TrailingPanel>& panel, double available, const Widths& widths,
                           bool overlayRequested);

    // A stored width; nothing stored, or a value that is no finite number, reads as the default.
    static double storedWidth(std::optional<double> stored);
    // The width while dragging the leading edge: moving towards the leading side (a negative
    // translation) widens the panel.
    static double dragged(double startWidth, double translation, const WidthRange& range);
};

}  // namespace quendar::app
