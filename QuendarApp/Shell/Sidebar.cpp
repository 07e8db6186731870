/*
 * Builds a scrolling column of screen rows and keeps it in step with the model. A row click or an
 * arrow key only sets the model's screen; the highlight moves when screenChanged comes back
 * through followSelection, so a change made elsewhere takes the same path. The rows refuse the
 * focus: the scroll area holds it and passes a flag down, which the selected row paints as a ring.
 * The footer texts come from one function, used at construction and again when the demo flag
 * changes.
 */
#include "Shell/Sidebar.h"

#include <QHBoxLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Shell/Shortcuts.h"
#include "Style/ControlStyle.h"
#include "Style/Palette.h"
#include "Style/Symbols.h"
#include "Style/Typography.h"
#include "Support/QtText.h"

namespace quendar::app {

namespace {

constexpr int kRowHeight = 28;

// The list's ground: the pane colour, with a hairline along the edge that meets the detail area.
class SidebarList final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::paneBackground.resolve(this));
        // Drawn after the ground, which would cover it. At a width of 214 the line fills x from
        // 213 to 214.
        painter.fillRect(QRectF(width() - 1, 0, 1, height()), Palette::hairline.resolve(this));
    }
};

}  // namespace

SidebarRow::SidebarRow(Screen screen, QWidget* parent) : QAbstractButton(parent), screen_(screen) {
    setText(qtText(screenTitle(screen)));
    // A click must not move the focus into a row, because the arrow keys are handled by the list.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setPlainToolTip(this, helpText(screen));
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString SidebarRow::helpText(Screen screen) {
    return qtText(screenSummary(screen)) + QStringLiteral(" (") + Shortcuts::text(Shortcuts::screen(screen)) +
           QStringLiteral(")");
}

void SidebarRow::setSelected(bool selected) {
    // followSelection calls this on every row at each change; returning early leaves only the row
    // that lost the selection and the one that gained it to repaint.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void SidebarRow::setKeyboardFocus(bool focused) {
    if (keyboardFocus_ == focused) return;
    keyboardFocus_ = focused;
    update();
}

QSize SidebarRow::sizeHint() const { return {160, kRowHeight}; }

void SidebarRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel comes off the top and the bottom, so a row 28 high gets a highlight 26 high and
    // neighbouring highlights do not touch.
    const QRectF box = QRectF(rect()).adjusted(0, 1, 0, -1);
    if (selected_ || hovered_ || isDown()) {
        QPainterPath shape;
        shape.addRoundedRect(box, 6, 6);
        QColor fill = Palette::accentSelection.resolve(this);
        // A row that is only hovered or pressed gets the selection colour at half its own alpha:
        // 0.2 would become 0.1.
        if (!selected_) fill.setAlphaF(fill.alphaF() * 0.5);
        painter.fillPath(shape, fill);
    }
    if (selected_ && keyboardFocus_) paintFocusRing(painter, *this, box, 5);
    const QColor symbolColor = selected_ ? Palette::accent.resolve(this) : Palette::secondaryText.resolve(this);
    Symbols::paint(painter, QRectF(10, (height() - 16) / 2.0, 16, 16), qtText(screenSymbol(screen_)), symbolColor);
    const QFont font = selected_ ? Typo::weighted(Typo::body(), QFont::Medium) : Typo::body();
    painter.setFont(font);
    painter.setPen(Palette::primaryText.resolve(this));
    // The text starts 8 pixels past the symbol, which ends at 26, and stops 6 before the row's
    // right edge. A row 194 wide leaves 154 for the title; a longer one is elided.
    const QRectF textBox(34, 0, width() - 40, height());
    painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font, this).elidedText(text(), Qt::ElideRight, static_cast<int>(textBox.width())));
}

// The display order of the column. The arrow keys step through kAllScreens instead, so the two
// orders have to agree for the highlight to move one row at a time. A screen left out here gets no
// row.
const std::vector<SidebarGroup>& Sidebar::groups() {
    static const std::vector<SidebarGroup> list = {
        {std::nullopt, {Screen::overview, Screen::activity}},
        {QStringLiteral("Usage"), {Screen::models, Screen::projects, Screen::sessions, Screen::agents, Screen::tools}},
        {QStringLiteral("Spend"), {Screen::cache, Screen::budget, Screen::insights}},
    };
    return list;
}

Sidebar::Footer Sidebar::footer(bool isDemo) {
    if (isDemo) return {QStringLiteral("sparkles"), QStringLiteral("Demo data"), QStringLiteral("Generated sample usage")};
    return {QStringLiteral("internaldrive"), QStringLiteral("On this computer"),
            QStringLiteral("Nothing leaves this computer")};
}

Sidebar::Sidebar(AppModel& model, QWidget* parent) : QScrollArea(parent), model_(model) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Screens"));

    // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
    auto* list = new SidebarList;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(10, 12, 10, 12);
    layout->setSpacing(1);
    bool first = true;
    for (const SidebarGroup& group : groups()) {
        if (!first) layout->addSpacing(10);
        first = false;
        if (group.header) {
            auto* header = new TextLine(*group.header, Typo::weighted(Typo::caption(), QFont::DemiBold),
                                        Ink(Palette::secondaryText));
            auto* headerRow = new QHBoxLayout;
            headerRow->setContentsMargins(10, 0, 0, 3);
            headerRow->addWidget(header);
            layout->addLayout(headerRow);
        }
        for (Screen screen : group.screens) {
            auto* row = new SidebarRow(screen, list);
            // The screen is captured by value, since the loop variable is gone by the time a click
            // arrives.
            connect(row, &SidebarRow::clicked, this, [this, screen] { model_.setScreen(screen); });
            rows_.push_back(row);
            layout->addWidget(row);
        }
    }

    // The footer sits under the last group, inside the list.
    auto* footerRow = new QWidget;
    auto* footerLayout = new QHBoxLayout(footerRow);
    footerLayout->setContentsMargins(10, 16, 0, 0);
    footerLayout->setSpacing(8);
    const Footer texts = footer(model_.isDemo());
    footerSymbol_ = new SymbolView(texts.symbol, 16, Ink(Palette::secondaryText));
    footerLayout->addWidget(footerSymbol_, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    footerTitle_ = new TextLine(texts.title, Typo::weighted(Typo::caption(), QFont::Medium));
    footerDetail_ = new TextLine(texts.detail, Typo::caption(), Ink(Palette::secondaryText));
    lines->addWidget(footerTitle_);
    lines->addWidget(footerDetail_);
    // Attaching the nested layout makes footerRow the parent of both text lines. followDemo relies
    // on this when it reaches the row through footerTitle_'s parent.
    footerLayout->addLayout(lines);
    footerLayout->addStretch();
    footerRow->setAccessibleName(texts.title + QStringLiteral(", ") + texts.detail);
    layout->addWidget(footerRow);
    // Takes the spare height, so the rows stay packed at the top of a tall window.
    layout->addStretch();
    setWidget(list);

    // The signal reports later changes only, so the screen the model already has is marked here.
    followSelection();
    connect(&model_, &AppModel::screenChanged, this, &Sidebar::followSelection);
    connect(&model_, &AppModel::isDemoChanged, this, &Sidebar::followDemo);
}

// Null when no group lists the screen.
SidebarRow* Sidebar::row(Screen screen) const {
    for (SidebarRow* row : rows_)
        if (row->screen() == screen) return row;
    return nullptr;
}

void Sidebar::followSelection() {
    for (SidebarRow* row : rows_) row->setSelected(row->screen() == model_.screen());
}

void Sidebar::followDemo() {
    const Footer texts = footer(model_.isDemo());
    footerSymbol_->setName(texts.symbol);
    footerTitle_->setText(texts.title);
    footerDetail_->setText(texts.detail);
    footerTitle_->parentWidget()->setAccessibleName(texts.title + QStringLiteral(", ") + texts.detail);
}

// The arrows move through the screens once the list has the focus; the ring says so. Only the
// keyboard's arrival shows it: a click on a row focuses the list too, and needs no ring.
void Sidebar::focusInEvent(QFocusEvent* event) {
    QScrollArea::focusInEvent(event);
    const bool keyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    // Every row gets the flag, though only the selected one paints the ring; that way the ring
    // moves along when the arrows change the selection.
    for (SidebarRow* row : rows_) row->setKeyboardFocus(keyboard);
}

void Sidebar::focusOutEvent(QFocusEvent* event) {
    QScrollArea::focusOutEvent(event);
    for (SidebarRow* row : rows_) row->setKeyboardFocus(false);
}

// Up and Down step from the model's current screen, not from a position kept here, so they
// continue correctly after a change made elsewhere. Other keys keep the scroll area's own
// handling.
void Sidebar::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
    if (step == 0) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    const auto position = std::find(kAllScreens.begin(), kAllScreens.end(), model_.screen()) - kAllScreens.begin();
    const auto next = position + step;
    // The ends do not wrap: with ten screens, Down at position 9 gives 10 and Up at position 0
    // gives -1, and both leave the screen as it is. The key is accepted even then, so it does not
    // travel on to the parent.
    if (next >= 0 && next < static_cast<long>(kAllScreens.size())) model_.setScreen(kAllScreens[next]);
    event->accept();
}

}  // namespace quendar::app
