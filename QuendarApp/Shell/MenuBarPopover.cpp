/*
 * Builds the tray popup as a column: content that depends on the model's state on top, then a
 * divider and four action rows that stay for the popup's life. Changes of the menu-bar state, the
 * scan or the demo flag all lead to rebuild, which compares a snapshot of what would be shown with
 * the last one and replaces the whole content only when they differ. The content widgets therefore
 * take their values once, at construction, and are never updated in place. Clicks and shortcuts go
 * back to the model or to the callbacks given at construction.
 */
#include "Shell/MenuBarPopover.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "Components/PlainControls.h"
#include "Components/ProgressSpinner.h"
#include "Components/SmallComponents.h"
#include "Components/SmallGraphics.h"
#include "Components/StatTile.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Shell/PopoverFigures.h"
#include "Shell/Shortcuts.h"
#include "Style/Palette.h"
#include "Style/Symbols.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

namespace quendar::app {

namespace {

TextLine* popoverCaption(const QString& text, Ink tone = Ink(Palette::secondaryText)) {
    return new TextLine(text, Typo::caption(), tone);
}

QWidget* divider() { return new HairlineDivider; }

// A thin accent bar of the elapsed share over a track.
class ElapsedBar final : public QWidget {
public:
    explicit ElapsedBar(double fraction) : fraction_(fraction) {
        setFixedHeight(4);
        setAccessibleName(QStringLiteral("Window elapsed"));
        // The cast cuts off rather than rounds, so 0.999 is announced as 99%, and 100% appears
        // only once the fraction reaches 1.
        setAccessibleDescription(QString::number(static_cast<int>(fraction * 100)) + QLatin1Char('%'));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(rect());
        QPainterPath trackShape;
        trackShape.addRoundedRect(track, 2, 2);
        painter.fillPath(trackShape, Palette::track.resolve(this));
        if (fraction_ > 0) {
            QPainterPath fill;
            // The fill is a share of the track's current width: on a track 308 wide, a fraction of
            // 0.25 paints 77 points.
            fill.addRoundedRect(QRectF(0, 0, track.width() * fraction_, track.height()), 2, 2);
            painter.fillPath(fill, Palette::accent.resolve(this));
        }
    }

private:
    double fraction_;
};

QHBoxLayout* popoverRow(int spacing = 4) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Hands back a bare widget and, through out, its layout as a QLayout. That type has addWidget but
// neither addLayout nor addStretch, so callers cast back to QVBoxLayout for those; the cast holds
// because the layout is always created as one here.
QWidget* column(int spacing, QLayout** out = nullptr) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    if (out != nullptr) *out = layout;
    return widget;
}

// The title and detail share the first line, pushed apart by the stretch, with the bar below them.
// The caller formats the detail, so the fraction and the amounts must come from the same figures.
QWidget* budgetRow(const QString& title, double fraction, const QString& detail) {
    QLayout* layout = nullptr;
    QWidget* box = column(4, &layout);
    auto* header = popoverRow();
    header->addWidget(labelStyled(title));
    header->addStretch();
    header->addWidget(popoverCaption(detail));
    static_cast<QVBoxLayout*>(layout)->addLayout(header);
    layout->addWidget(new BudgetBar(fraction));
    return box;
}

}  // namespace

// ---- Action row

MenuActionRow::MenuActionRow(const QString& title, const QString& symbol, const QString& shortcutText, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), shortcutText_(shortcutText) {
    setText(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MenuActionRow::sizeHint() const {
    // The body line and 4 points above and below it (one less than the platform's row, so the
    // whole popover keeps inside 340 by 520 in this font); the symbol's frame is 18 wide, not high.
    const QFontMetrics metrics(Typo::body());
    return {MenuBarPopover::popoverWidth - 32, std::max(metrics.height(), 16) + 8};
}

void MenuActionRow::enterEvent(QEnterEvent* event) {
    // The highlight is drawn by paintEvent from this flag, so the flag and the repaint request
    // belong together here and in leaveEvent.
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuActionRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MenuActionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && (hovered_ || isDown())) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(shape, Palette::accentSelection.resolve(this));
    }
    // Set after the highlight and before the symbol and both texts, since the opacity applies to
    // everything painted from here on.
    if (!isEnabled()) painter.setOpacity(0.45);
    // The 16-point symbol is centred in a slot 18 wide that begins at 8, hence the extra 1 on the
    // left.
    Symbols::paint(painter, QRectF(8 + 1, (height() - 16) / 2.0, 16, 16), symbol_, Palette::secondaryText.resolve(this));
    painter.setFont(Typo::caption());
    // Measured before the title is drawn, because the title gets the width the shortcut leaves. In
    // a row 308 wide with a shortcut width of 40, the shortcut starts at 260, and the title runs
    // from 34 for 218 points to 252, which leaves a gap of 8.
    const int shortcutWidth = QFontMetrics(Typo::caption(), this).horizontalAdvance(shortcutText_) + 2;
    painter.setPen(Palette::tertiaryText.resolve(this));
    painter.drawText(QRect(width() - 8 - shortcutWidth, 0, shortcutWidth, height()), Qt::AlignVCenter | Qt::AlignRight,
                     shortcutText_);
    painter.setFont(Typo::body());
    painter.setPen(Palette::primaryText.resolve(this));
    painter.drawText(QRect(8 + 18 + 8, 0, width() - 8 - 18 - 8 - shortcutWidth - 16, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- Popover

MenuBarPopover::MenuBarPopover(AppModel& model, Actions actions, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)) {
    setFixedWidth(popoverWidth);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(16, 16, 16, 16);
    layout_->setSpacing(16);

    auto* actionColumn = new QVBoxLayout;
    actionColumn->setSpacing(4);
    // The rows are created without a parent; they become children of the popover when actionColumn
    // is added to layout_ further down.
    open_ = new MenuActionRow(QStringLiteral("Open QuendarMeter"), QStringLiteral("macwindow"),
                              Shortcuts::text(Shortcuts::openWindow()));
    scan_ = new MenuActionRow(QStringLiteral("Scan now"), QStringLiteral("arrow.clockwise"),
                              Shortcuts::text(Shortcuts::scanNow()));
    settings_ = new MenuActionRow(QStringLiteral("Settings\u2026"), QStringLiteral("gearshape"),
                                  Shortcuts::text(Shortcuts::settings()));
    quit_ = new MenuActionRow(QStringLiteral("Quit QuendarMeter"), QStringLiteral("power"),
                              Shortcuts::text(Shortcuts::quit()));
    for (MenuActionRow* action : {open_, scan_, settings_, quit_}) actionColumn->addWidget(action);

    // These lambdas are shared by the row's click and the key, so both routes behave alike. A
    // callback left empty is skipped, as calling an empty std::function would throw.
    const auto open = [this] { if (actions_.openWindow) actions_.openWindow(); };
    const auto scan = [this] {
        // The disabled row blocks clicks but not the shortcut, so the running check is needed here
        // as well.
        if (!model_.scan().isRunning()) model_.requestScan(false);
    };
    const auto quit = [this] { if (actions_.quit) actions_.quit(); };
    connect(open_, &QAbstractButton::clicked, this, open);
    connect(scan_, &QAbstractButton::clicked, this, scan);
    connect(settings_, &QAbstractButton::clicked, this, [this] { if (actions_.openSettings) actions_.openSettings(); });
    connect(quit_, &QAbstractButton::clicked, this, quit);
    // The popup is a window of its own that the main window's menu shortcuts do not reach, and
    // nothing in it takes the focus, so its shortcuts belong to the window. Settings shows its
    // key but takes none here; Quit is the popup window's own (see MenuBarPopupWindow).
    for (const auto& [sequence, action] : {std::pair{Shortcuts::openWindow(), std::function<void()>(open)},
                                           std::pair{Shortcuts::scanNow(), std::function<void()>(scan)}}) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
    }

    // The divider and the actions go in first; rebuild later inserts the content at index 0, above
    // them.
    layout_->addWidget(divider());
    layout_->addLayout(actionColumn);

    connect(&model_, &AppModel::menuBarStateChanged, this, &MenuBarPopover::rebuild);
    connect(&model_, &AppModel::scanChanged, this, &MenuBarPopover::rebuild);
    connect(&model_, &AppModel::isDemoChanged, this, &MenuBarPopover::rebuild);
    // Fills the popover at once, since the signals above report only later changes.
    rebuild();
}

// Changes the scan row in place, because the action rows are outside the content that rebuild
// replaces.
void MenuBarPopover::followScan() {
    const bool scanning = model_.scan().isRunning();
    scan_->setText(scanning ? QStringLiteral("Scanning\u2026") : QStringLiteral("Scan now"));
    scan_->setEnabled(!scanning);
}

void MenuBarPopover::rebuild() {
    followScan();
    // The scan text is computed from the same inputs as the caption in ready, so a change in that
    // wording counts as a difference and gets a new header.
    Shown now {model_.menuBarState(), PopoverFigures::scanText(model_.scan(), model_.isDemo(), model_.catalog().now), model_.scan().isRunning()};
    // An empty optional equals no snapshot, so the first call always builds. Later this stops
    // frequent scan signals from recreating the widgets when nothing visible has changed.
    if (shown_ == now) return;
    shown_ = std::move(now);
    if (content_ != nullptr) {
        // Deletion waits for the event loop because this call may come from a signal of a widget
        // inside the old content, such as the Retry button, which must survive until its handler
        // returns. Until then the old content is still a child of the popover, so it is taken out
        // of the layout and hidden to keep it from showing beside the new one.
        layout_->removeWidget(content_);
        content_->hide();
        content_->deleteLater();
    }
    // Read from shown_, as now has been moved from.
    const MenuBarState& state = shown_->state;
    if (const auto* figures = std::get_if<MenuBarReady>(&state)) {
        content_ = ready(figures->data);
    } else if (std::holds_alternative<MenuBarLoading>(state)) {
        QLayout* layout = nullptr;
        content_ = column(8, &layout);
        // The minimum height leaves room for the stretches before and after to centre the spinner
        // and its caption.
        content_->setMinimumHeight(160);
        static_cast<QVBoxLayout*>(layout)->addStretch();
        layout->addWidget(new ProgressSpinner(20));
        // Item 0 is the stretch added first, so the spinner is item 1; adding anything before it
        // would shift this index.
        layout->setAlignment(layout->itemAt(1)->widget(), Qt::AlignHCenter);
        auto* loading = popoverCaption(QStringLiteral("Loading\u2026"));
        loading->setAlignment(Qt::AlignCenter);
        layout->addWidget(loading);
        static_cast<QVBoxLayout*>(layout)->addStretch();
    } else if (std::holds_alternative<MenuBarEmpty>(state)) {
        QLayout* layout = nullptr;
        content_ = column(8, &layout);
        auto* title = popoverRow(6);
        title->addWidget(new SymbolView(QStringLiteral("tray"), 14, Ink(Palette::primaryText)));
        title->addWidget(new TextLine(QStringLiteral("No usage yet"), Typo::cardTitle()));
        title->addStretch();
        static_cast<QVBoxLayout*>(layout)->addLayout(title);
        const QString message =
            model_.scan().isRunning()
                ? QStringLiteral("Reading your Claude Code logs for the first time\u2026")
                : QStringLiteral("QuendarMeter hasn't found any Claude Code usage on this computer yet. Today's cost "
                                 "appears here once it has.");
        layout->addWidget(new WrappingText(message, Typo::caption(), Ink(Palette::secondaryText)));
    } else if (const auto* failed = std::get_if<MenuBarFailed>(&state)) {
        QLayout* layout = nullptr;
        content_ = column(8, &layout);
        auto* title = popoverRow(6);
        title->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 14, Ink(Palette::primaryText)));
        title->addWidget(new TextLine(QStringLiteral("Couldn't load today's figures"), Typo::cardTitle()));
        title->addStretch();
        static_cast<QVBoxLayout*>(layout)->addLayout(title);
        auto* message = new WrappingText(qtText(failed->message), Typo::caption(), Ink(Palette::secondaryText));
        // At most four lines.
        message->setMaximumHeight(QFontMetrics(Typo::caption()).lineSpacing() * 4);
        layout->addWidget(message);
        auto* retry = new QPushButton(QStringLiteral("Retry"));
        retry->setFont(Typo::caption());
        retry->setAutoDefault(false);
        // Only asks the model to load again; this message stays until a later rebuild finds a
        // different snapshot.
        connect(retry, &QPushButton::clicked, this, [this] { model_.refreshReferenceData(); });
        layout->addWidget(retry);
        layout->setAlignment(retry, Qt::AlignLeft);
    }
    // The old content has left the layout by now, so index 0 is again the place above the divider.
    // The resize comes last, to fit the height to the new content; the width is fixed.
    layout_->insertWidget(0, content_);
    adjustSize();
}

// Returns a box without a parent, which rebuild places in the layout and so hands to the popover.
// Its sections are today, the five-hour window, the last 14 days and, if set, the budgets, spaced
// 16 apart. The widgets copy what they need from data during this call.
QWidget* MenuBarPopover::ready(const MenuBarData& data) {
    QLayout* layout = nullptr;
    QWidget* box = column(16, &layout);

    // Today.
    QLayout* todayLayout = nullptr;
    QWidget* today = column(4, &todayLayout);
    auto* header = popoverRow();
    header->addWidget(new TextLine(QStringLiteral("Today"), Typo::cardTitle()));
    header->addStretch();
    header->addWidget(popoverCaption(PopoverFigures::scanText(model_.scan(), model_.isDemo(), model_.catalog().now)));
    static_cast<QVBoxLayout*>(todayLayout)->addLayout(header);
    todayLayout->addWidget(figureStyled(qtText(Fmt::currency(data.todayCost)), Typo::figureHero()));
    auto* comparison = popoverRow();
    // Guards the division below as well as the wording. With 6 spent against a typical 4 by now,
    // the label gets 0.5, half as much again; 3 against 4 gives -0.25. Without a typical figure
    // the row keeps just the turns, still at the right because of the stretch.
    if (data.typicalByNow > 0) {
        comparison->addWidget(new DeltaLabel((data.todayCost - data.typicalByNow) / data.typicalByNow));
        comparison->addWidget(popoverCaption(QStringLiteral("vs a typical day by this hour")));
    }
    comparison->addStretch();
    comparison->addWidget(popoverCaption(qtText(Fmt::integer(data.todayTurns)) + QStringLiteral(" turns")));
    static_cast<QVBoxLayout*>(todayLayout)->addLayout(comparison);
    // Tested apart from typicalByNow, so a positive whole-day figure is still shown when the
    // figure for this hour is zero.
    if (data.typicalDayCost > 0) {
        auto* typical = popoverCaption(PopoverFigures::typicalDayText(data));
        // The line is cut with an ellipsis if it is wider than the popover allows, rather than
        // pushing against the fixed width.
        typical->setElideMode(Qt::ElideRight);
        setPlainToolTip(typical, QStringLiteral("A typical day is the median spend of the 14 days before today."));
        todayLayout->addWidget(typical);
    }
    today->setAccessibleName(QStringLiteral("Today ") + qtText(Fmt::currency(data.todayCost)));
    layout->addWidget(today);
    layout->addWidget(divider());

    // The five-hour window.
    QLayout* windowLayout = nullptr;
    QWidget* window = column(4, &windowLayout);
    windowLayout->addWidget(labelStyled(QStringLiteral("Current 5-hour window")));
    // Having no window is an ordinary case with a line of its own; the dereference below depends
    // on this check.
    if (!data.window) {
        windowLayout->addWidget(popoverCaption(QStringLiteral("No activity in the last 5 hours.")));
    } else {
        const BurnWindow& burn = *data.window;
        auto* rates = popoverRow();
        rates->addWidget(figureStyled(PopoverFigures::costRateText(data, burn), Typo::figureSmall()));
        rates->addStretch();
        rates->addWidget(popoverCaption(qtText(Fmt::currency(burn.cost)) + QStringLiteral(" so far")), 0, Qt::AlignBaseline);
        static_cast<QVBoxLayout*>(windowLayout)->addLayout(rates);
        windowLayout->addWidget(popoverCaption(PopoverFigures::tokenRateText(data, burn)));
        windowLayout->addWidget(new ElapsedBar(PopoverFigures::elapsedFraction(data, burn)));
        windowLayout->addWidget(popoverCaption(QStringLiteral("Started ") + qtText(Fmt::time(burn.start)) +
                                        QStringLiteral(" \u00B7 resets ") + qtText(Fmt::time(burn.end))));
    }
    layout->addWidget(window);

    // The last 14 days.
    QLayout* daysLayout = nullptr;
    QWidget* days = column(4, &daysLayout);
    auto* daysHeader = popoverRow();
    daysHeader->addWidget(labelStyled(QStringLiteral("Last 14 days")));
    daysHeader->addStretch();
    daysHeader->addWidget(popoverCaption(qtText(Fmt::currency(PopoverFigures::fourteenDayTotal(data)))));
    static_cast<QVBoxLayout*>(daysLayout)->addLayout(daysHeader);
    std::vector<double> costs;
    // The costs keep the order of the records; nothing here sorts them or fills in a missing day.
    for (const DailyUsage& day : data.lastFourteenDays) costs.push_back(day.cost);
    daysLayout->addWidget(new Sparkline(costs, 36));
    layout->addWidget(days);

    // Budgets, when any is set.
    const BudgetSnapshot& budget = data.budget;
    // Without this check an empty column would still be added and cost another 16 points of
    // spacing at the bottom.
    if (PopoverFigures::hasBudget(budget)) {
        QLayout* budgetLayout = nullptr;
        QWidget* budgets = column(8, &budgetLayout);
        // Daily and monthly budgets are independent, so either row can appear alone. Dereferencing
        // the budget inside the branch relies on budgetFraction giving a value only when that
        // budget is set.
        if (const auto daily = PopoverFigures::budgetFraction(budget.todaySpend, budget.dailyBudget))
            budgetLayout->addWidget(budgetRow(QStringLiteral("Daily budget"), *daily,
                                              qtText(Fmt::currency(budget.todaySpend)) + QStringLiteral(" of ") +
                                                  qtText(Fmt::currency(*budget.dailyBudget))));
        if (const auto monthly = PopoverFigures::budgetFraction(budget.monthSpend, budget.monthlyBudget))
            budgetLayout->addWidget(budgetRow(QStringLiteral("Monthly budget"), *monthly,
                                              qtText(Fmt::currency(budget.monthSpend)) + QStringLiteral(" of ") +
                                                  qtText(Fmt::currency(*budget.monthlyBudget))));
        layout->addWidget(budgets);
    }
    return box;
}

}  // namespace quendar::app
