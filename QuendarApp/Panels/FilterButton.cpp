/*
 * Mirrors the model's filter state in a toolbar button's symbol, tooltip and accessible texts. A
 * click just asks the model to toggle the panel; the look follows when the model's signals reach
 * refresh(), which recomputes it whole, so the button stores no count or open state that could go
 * stale.
 */
#include "Panels/FilterButton.h"

#include <QKeySequence>

#include "Components/PlainControls.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Panels/FilterEditing.h"
#include "Style/Palette.h"
#include "Style/Typography.h"
#include "Support/FilterSummary.h"

namespace quendar::app {

namespace {

// Written in the platform's native style for display; nothing here binds the key.
std::string shortcutText() {
    return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F).toString(QKeySequence::NativeText).toStdString();
}

}  // namespace

std::string FilterButton::help(bool showing, int activeCount) {
    std::string text = accessibilityLabel(showing) + " (" + shortcutText() + ")";
    if (activeCount > 0) text += " · " + std::to_string(activeCount) + " active";
    return text;
}

std::string FilterButton::accessibilityLabel(bool showing) { return showing ? "Hide filters" : "Show filters"; }

std::string FilterButton::accessibilityValue(int activeCount) {
    return activeCount > 0 ? std::to_string(activeCount) + " active" : "No filters active";
}

QString FilterButton::symbol(int activeCount) {
    return activeCount > 0 ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                           : QStringLiteral("line.3.horizontal.decrease.circle");
}

FilterButton::FilterButton(AppModel& model, QWidget* parent)
    : ToolbarButton(QStringLiteral("Filters"), symbol(0), 16, parent), model_(model) {
    // Tab reaches the button, but a click does not take the keyboard focus from where it was.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QToolButton::clicked, this, [this] { model_.toggleFilters(); });
    // The count depends on the committed or staged filter, the show or hide wording on the
    // trailing panel, hence one slot for all three.
    for (auto signal : {&AppModel::filterChanged, &AppModel::stagedFilterChanged, &AppModel::trailingPanelChanged})
        connect(&model_, signal, this, &FilterButton::refresh);
    // No signal has fired yet, so the state the model already holds is read here.
    refresh();
}

void FilterButton::refresh() {
    const int count = FilterSummary::activeCount(FilterEditing::editingFilter(model_));
    const std::optional<TrailingPanel> panel = model_.trailingPanel();
    const bool showing = panel && panel->isFilters();
    setSymbol(symbol(count), Ink(count > 0 ? Palette::accent : Palette::primaryText));
    setPlainToolTip(this, QString::fromStdString(help(showing, count)));
    setAccessibleName(QString::fromStdString(accessibilityLabel(showing)));
    setAccessibleDescription(QString::fromStdString(accessibilityValue(count)));
}

}  // namespace quendar::app
