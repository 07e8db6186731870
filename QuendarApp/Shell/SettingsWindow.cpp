/*
 * Keeps a table of pane factories and shows the panes they make behind a row of tabs in a separate
 * window. The view asks for every pane when it is constructed, so a factory added later has no
 * effect on a view that already exists. One index serves the tabs, the stored pane widgets and
 * kAllSettingsPanes alike, and switching, selecting and icon updates rely on that. A tab change
 * hides one pane and shows another, after which the layout gives the window its new size.
 */
#include "Shell/SettingsWindow.h"

#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QHBoxLayout>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "Components/PlainControls.h"
#include "Components/TextLine.h"
#include "Shell/ShellParts.h"
#include "Shell/WindowKeys.h"
#include "Style/Palette.h"

namespace quendar::app {

namespace SettingsPanes {

namespace {

// A local static is created on first use, so panes can be registered without depending on the
// initialisation order of other files.
std::map<SettingsPane, Factory>& paneFactories() {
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

// Searching through toString keeps each name in one place. The match is exact and case-sensitive:
// "data" is found, "Data" is not.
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

// Adding a pane again replaces its earlier factory.
void add(SettingsPane pane, Factory factory) { paneFactories()[pane] = std::move(factory); }

bool has(SettingsPane pane) { return paneFactories().contains(pane); }

// The result is never null. A pane with no entry, with an empty function or whose factory returns
// null gets a blank widget, so the view still has one widget for each tab.
QWidget* make(SettingsPane pane, AppModel& model, QWidget* parent) {
    const auto found = paneFactories().find(pane);
    if (found != paneFactories().end() && found->second)
        if (QWidget* view = found->second(model, parent)) return view;
    auto* empty = new QWidget(parent);
    empty->setMinimumHeight(320);
    return empty;
}

}  // namespace SettingsPanes

namespace {

constexpr int iconSide = 18;

// The colour is resolved now and fixed in the icon, which is why a palette change has to build the
// icons anew.
QIcon paneIcon(const QString& name, const QPalette& palette) {
    return symbolIcon(name, iconSide, Palette::secondaryText.resolve(palette));
}

}  // namespace

SettingsView::SettingsView(AppModel& model, QWidget* parent) : QWidget(parent) {
    setFixedWidth(fixedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    tabs_ = new QTabBar(this);
    tabs_->setDrawBase(false);
    tabs_->setExpanding(false);
    tabs_->setUsesScrollButtons(false);
    tabs_->setIconSize(QSize(iconSide, iconSide));
    auto* tabRow = new QHBoxLayout;
    // Equal stretches on both sides keep the tabs centred.
    tabRow->addStretch();
    tabRow->addWidget(tabs_);
    tabRow->addStretch();
    column->addLayout(tabRow);
    auto* pages = new QWidget(this);
    auto* pageColumn = new QVBoxLayout(pages);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pages);
    for (SettingsPane pane : kAllSettingsPanes) {
        QWidget* view = SettingsPanes::make(pane, model, pages);
        // The list is still empty on the first pass only, so just the first pane starts visible.
        view->setVisible(panes_.empty());
        pageColumn->addWidget(view);
        panes_.push_back(view);
        // A pane title is shown as it stands: "&" is no mnemonic mark here.
        tabs_->addTab(paneIcon(SettingsPanes::symbol(pane), palette()), withoutMnemonics(SettingsPanes::label(pane)));
    }
    tabs_->setCurrentIndex(0);
    // Connected last on purpose: QTabBar announces a current tab as soon as the first one is
    // added, and showPane must not run while the panes are still being built.
    connect(tabs_, &QTabBar::currentChanged, this, &SettingsView::showPane);
}

void SettingsView::showPane(int index) {
    // QTabBar reports -1 when no tab is current. Repeating the shown index is ignored too, since
    // it would hide and show the same pane.
    if (index < 0 || index >= static_cast<int>(panes_.size()) || index == shown_) return;
    // The pane that goes is hidden first: what it still holds (a cell being edited) is sent before
    // the next one reads.
    panes_[static_cast<size_t>(shown_)]->hide();
    shown_ = index;
    panes_[static_cast<size_t>(shown_)]->show();
}

int SettingsView::heightForWidth(int width) const {
    const int wanted = QWidget::heightForWidth(width);
    const QScreen* screen = this->screen();
    // A negative height means that the layout does not depend on width, and it must be passed on
    // unchanged. Otherwise, with 768 points available, a pane that wants 900 gets 720 and one that
    // wants 600 keeps it.
    if (wanted < 0 || screen == nullptr) return wanted;
    // Room for the window's frame; a pane taller than the screen scrolls.
    return std::min(wanted, screen->availableGeometry().height() - 48);
}

SettingsPane SettingsView::selection() const {
    const int index = tabs_->currentIndex();
    return index >= 0 && index < static_cast<int>(kAllSettingsPanes.size()) ? kAllSettingsPanes[index]
                                                                              : SettingsPane::general;
}

// Going through the tab bar keeps tab and pane in step, because its signal then calls showPane.
// Selecting the current pane emits nothing.
void SettingsView::select(SettingsPane pane) {
    for (size_t index = 0; index < kAllSettingsPanes.size(); ++index)
        if (kAllSettingsPanes[index] == pane) tabs_->setCurrentIndex(static_cast<int>(index));
}

QWidget* SettingsView::pane(SettingsPane pane) const {
    for (size_t index = 0; index < kAllSettingsPanes.size() && index < panes_.size(); ++index)
        if (kAllSettingsPanes[index] == pane) return panes_[index];
    return nullptr;
}

void SettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    // Assumes that tabs were added in the order of kAllSettingsPanes; the second bound keeps the
    // lookup inside that array.
    for (int index = 0; index < tabs_->count() && index < static_cast<int>(kAllSettingsPanes.size()); ++index)
        tabs_->setTabIcon(index, paneIcon(SettingsPanes::symbol(kAllSettingsPanes[index]), palette()));
}

// The right and bottom edges are corrected before the left and top, so a window larger than the
// area keeps its top left corner visible. A width of 500 in an area from 0 to 399 is first moved
// to -100, then back to 0.
QPoint SettingsWindow::centredOver(const QSize& size, const QRect& over, const QRect& available) {
    QRect placed(QPoint(), size);
    placed.moveCenter(over.center());
    if (placed.right() > available.right()) placed.moveRight(available.right());
    if (placed.left() < available.left()) placed.moveLeft(available.left());
    if (placed.bottom() > available.bottom()) placed.moveBottom(available.bottom());
    if (placed.top() < available.top()) placed.moveTop(available.top());
    return placed.topLeft();
}

SettingsWindow::SettingsWindow(AppModel& model, QWidget* parent) : QWidget(parent, Qt::Window) {
    // Closing destroys the window, so a plain pointer to it must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    // The desktop adds " — QuendarMeter" (the application's display name) to every window's title.
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window always takes the layout's preferred size. It therefore follows the visible pane,
    // and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    view_ = new SettingsView(model, this);
    layout->addWidget(view_);
    // Escape closes the window wherever the focus is in it; a cell's or field's editor that uses
    // Escape to drop its text takes it first.
    auto* escape = new QShortcut(QKeySequence::Cancel, this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void SettingsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The window grows downwards with a taller pane; it is lifted rather than run off the screen.
    if (!isVisible() || screen() == nullptr) return;
    const QRect available = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    // The lift is the smaller of the overshoot and the free room above. A frame 60 too low with 40
    // free above moves up by 40, which keeps the title bar on the screen.
    if (frame.bottom() > available.bottom())
        move(pos() - QPoint(0, std::min(frame.bottom() - available.bottom(), std::max(0, frame.top() - available.top()))));
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    // Key presses that the focused child ignores are passed up to the window. When the helper
    // returns true the event stops here; otherwise the default handling runs.
    if (WindowKeys::actOnUnclaimed(event, {&ShellActions::quit, [this] { close(); }})) return;
    QWidget::keyPressEvent(event);
}

}  // namespace quendar::app
