/*
 * Turns the tray choice into stored text and back, and turns a choice plus the model's menu-bar
 * state into the wording of the tray item. The stored word comes from toString, and parse tries
 * those same words, so the two directions cannot drift apart. The label functions build on one
 * another: text decides whether there is anything to say, accessibilityValue puts the title before
 * it, and toolTip puts that under the application's name.
 */
#include "Shell/MenuBarDisplay.h"

#include "Support/Fmt.h"
#include "Support/QtText.h"
#include "Support/UserDefaults.h"

namespace quendar::app {

namespace MenuBarDisplays {

std::string_view toString(MenuBarDisplay display) {
    switch (display) {
        case MenuBarDisplay::todayCost: return "todayCost";
        case MenuBarDisplay::monthCost: return "monthCost";
        case MenuBarDisplay::iconOnly: return "iconOnly";
        case MenuBarDisplay::hidden: return "hidden";
    }
    return "todayCost";
}

std::optional<MenuBarDisplay> parse(std::string_view text) {
    for (MenuBarDisplay display : kAllMenuBarDisplays)
        if (toString(display) == text) return display;
    return std::nullopt;
}

QString title(MenuBarDisplay display) {
    switch (display) {
        case MenuBarDisplay::todayCost: return QStringLiteral("Today's cost");
        case MenuBarDisplay::monthCost: return QStringLiteral("Month to date");
        case MenuBarDisplay::iconOnly: return QStringLiteral("Icon only");
        case MenuBarDisplay::hidden: return QStringLiteral("Hidden");
    }
    return {};
}

MenuBarDisplay stored(const UserDefaults& defaults) {
    const std::optional<QString> text = defaults.string(QString::fromLatin1(key));
    if (!text) return MenuBarDisplay::todayCost;
    return parse(text->toStdString()).value_or(MenuBarDisplay::todayCost);
}

void store(UserDefaults& defaults, MenuBarDisplay display) {
    // Passing data() without a length works because toString returns views of whole,
    // null-terminated literals.
    defaults.setString(QString::fromLatin1(key), QString::fromLatin1(toString(display).data()));
}

}  // namespace MenuBarDisplays

namespace MenuBarLabel {

std::optional<QString> text(MenuBarDisplay display, const MenuBarState& state) {
    if (display == MenuBarDisplay::iconOnly || display == MenuBarDisplay::hidden) return std::nullopt;
    if (const auto* ready = std::get_if<MenuBarReady>(&state)) {
        // The two choices without text have already returned, so anything but todayCost is
        // monthCost here, and its figure is the budget snapshot's month spend.
        const double amount =
            display == MenuBarDisplay::todayCost ? ready->data.todayCost : ready->data.budget.monthSpend;
        return QString::fromStdString(Fmt::currency(amount));
    }
    // A dash rather than a zero amount, so a state without figures is not mistaken for a day
    // without cost.
    return qtText(Fmt::noValue);
}

QString accessibilityValue(MenuBarDisplay display, const MenuBarState& state) {
    const std::optional<QString> shown = text(display, state);
    if (!shown) return {};
    return MenuBarDisplays::title(display) + QLatin1Char(' ') + *shown;
}

QString toolTip(MenuBarDisplay display, const MenuBarState& state) {
    const QString value = accessibilityValue(display, state);
    return value.isEmpty() ? QStringLiteral("QuendarMeter") : QStringLiteral("QuendarMeter\n") + value;
}

}  // namespace MenuBarLabel

}  // namespace quendar::app
