#pragma once
// The toolbar button that opens and closes the filters panel. It follows the editing filter at
// once (before a staged edit is committed): a filled symbol and a count in its help while any of
// the filter's parts differs from the standard filter.

#include "Components/PlainControls.h"

#include <string>

namespace quendar::app {

class AppModel;

class FilterButton : public ToolbarButton {
    Q_OBJECT

public:
    explicit FilterButton(AppModel& model, QWidget* parent = nullptr);

    // "Show filters (Ctrl+Alt+F)", "Hide filters (Ctrl+Alt+F) · 3 active".
    static std::string help(bool showing, int activeCount);
    // "Show filters" or "Hide filters", without the shortcut.
    static std::string accessibilityLabel(bool showing);
    // "3 active" or "No filters active".
    static std::string accessibilityValue(int activeCount);
    // The symbol, filled while any filter is active.
    static QString symbol(int activeCount);

    QString symbolName() const { return ToolbarButton::symbol(); }

private:
    void refresh();

    AppModel& model_;
};

}  // namespace quendar::app
