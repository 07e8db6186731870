#include "Shell/SettingsWindow.h"

#include <QIcon>
#include <QPixmap>
#include <QTabBar>
#include <QVBoxLayout>

#include <map>

#include "Components/TextLine.h"
#include "Style/Palette.h"
#include "Style/Symbols.h"

namespace quendar::app {

namespace SettingsPanes {

namespace {

std::map<SettingsPane, Factory>& factories() {
    static std::map<SettingsPane, Factory> registered;
    return registered;
}

}  // namespace

std::string_view toString(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::general: return "general";
        case SettingsPane::data: return "data";
        case SettingsPane::pricing: return "pricing";
        case SettingsPane::budgets: return "budgets";
        case SettingsPane::about: return "about";
    }
    return "general";
}

std::optional<SettingsPane> parse(std::string_view text) {
    for (SettingsPane pane : kAllSettingsPanes)
        if (toString(pane) == text) return pane;
    return std::nullopt;
}

QString label(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::general: return QStringLiteral("General");
        case SettingsPane::data: return QStringLiteral("Data");
        case SettingsPane::pricing: return QStringLiteral("Pricing");
        case SettingsPane::budgets: return QStringLiteral("Budgets & Alerts");
        case SettingsPane::about: return QStringLiteral("About");
    }
    return {};
}

QString symbol(SettingsPane pane) {
    switch (pane) {
        case SettingsPane::general: return QStringLiteral("gearshape");
        case SettingsPane::data: return QStringLiteral("internaldrive");
        case SettingsPane::pricing: return QStringLiteral("dollarsign.circle");
        case SettingsPane::budgets: return QStringLiteral("bell.badge");
        case SettingsPane::about: return QStringLiteral("info.circle");
    }
    return {};
}

void add(SettingsPane pane, Factory factory) { factories()[pane] = std::move(factory); }

bool has(SettingsPane pane) { return factories().contains(pane); }

QWidget* make(SettingsPane pane, AppModel& model, QWidget* parent) {
    const auto found = factories().find(pane);
    if (found != factories().end() && found->second)
        if (QWidget* view = found->second(model, parent)) return view;
    auto* empty = new QWidget(parent);
    empty->setMinimumHeight(320);
    return empty;
}

}  // namespace SettingsPanes

namespace {

QIcon paneIcon(const QString& name, const QPalette& palette) {
    QIcon icon;
    for (int side : {16, 32}) {
        icon.addPixmap(QPixmap::fromImage(Symbols::image(name, side, Palette::secondaryText.resolve(palette))),
                       QIcon::Normal);
        icon.addPixmap(QPixmap::fromImage(Symbols::image(name, side, Palette::accent.resolve(palette))),
                       QIcon::Selected);
    }
    return icon;
}

}  // namespace

SettingsView::SettingsView(AppModel& model, QWidget* parent) : QTabWidget(parent) {
    setFixedWidth(fixedWidth);
    setDocumentMode(true);
    setUsesScrollButtons(false);
    tabBar()->setExpanding(false);
    for (SettingsPane pane : kAllSettingsPanes) {
        QWidget* view = SettingsPanes::make(pane, model, this);
        // A pane title is shown as it stands: "&" is no mnemonic mark here.
        addTab(view, paneIcon(SettingsPanes::symbol(pane), palette()), withoutMnemonics(SettingsPanes::label(pane)));
    }
    setCurrentIndex(0);
}

SettingsPane SettingsView::selection() const {
    const int index = currentIndex();
    return index >= 0 && index < static_cast<int>(kAllSettingsPanes.size()) ? kAllSettingsPanes[index]
                                                                              : SettingsPane::general;
}

void SettingsView::select(SettingsPane pane) {
    for (size_t index = 0; index < kAllSettingsPanes.size(); ++index)
        if (kAllSettingsPanes[index] == pane) setCurrentIndex(static_cast<int>(index));
}

SettingsWindow::SettingsWindow(AppModel& model, QWidget* parent) : QWidget(parent, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("QuendarMeter Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    view_ = new SettingsView(model, this);
    layout->addWidget(view_);
}

}  // namespace quendar::app
