/*
 * Supplies the texts and small widgets that mark costs as estimates. The footnote joins a fixed
 * sentence with the price book's date and can be stacked under a table by `below`. The info button
 * builds its popover on first use and afterwards only shows and hides it.
 */
#include "Components/CostNotes.h"

#include "Components/Popover.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Foundation/PriceBook.h"
#include "Style/CalendarText.h"
#include "Style/Symbols.h"
#include "Style/Typography.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quendar::app {

QString CostNote::pricesAsOf() {
    return CalendarText::day(CalendarDay::from(core::PriceBook::defaults().effectiveDate), "MMMy");
}

QString CostFootnote::text() { return QStringLiteral("Estimated at API rates \u00B7 prices as of ") + CostNote::pricesAsOf(); }

// The returned widget has no parent, so the caller must place it somewhere; it takes ownership of
// `content` through the layout.
QWidget* CostFootnote::below(QWidget* content) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(content);
    column->addWidget(new CostFootnote);
    return body;
}

CostFootnote::CostFootnote(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new SymbolView(QStringLiteral("info.circle"), 11, Ink(Palette::secondaryText)), 0, Qt::AlignVCenter);
    auto* line = new TextLine(text(), Typo::caption(), Ink(Palette::secondaryText));
    // In a narrow card the line is cut at its right end; the accessible name set below still
    // carries the full text.
    line->setElideMode(Qt::ElideRight);
    layout->addWidget(line, 1, Qt::AlignVCenter);
    setPlainToolTip(this, CostNote::disclaimer);
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Focus comes by Tab only, so a mouse click doesn't move the keyboard focus here.
InfoPopoverButton::InfoPopoverButton(const QString& title, const QString& message, QWidget* parent)
    : QAbstractButton(parent), title_(title), message_(message) {
    setPlainToolTip(this, title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(16, 16);
    connect(this, &QAbstractButton::clicked, this, &InfoPopoverButton::toggle);
}

// `popover_` is null until the first opening, hence the check before asking whether it is visible.
bool InfoPopoverButton::isPresented() const { return popover_ && popover_->isVisible(); }

void InfoPopoverButton::toggle() {
    if (isPresented()) {
        popover_->hide();
        return;
    }
    // The press that closed the popover by clicking this button must not open it again.
    if (popover_ && popover_->justClosed()) return;
    // Built once and kept for later openings. Title and message are read here only, which works
    // because they don't change after construction.
    if (!popover_) {
        popover_ = new Popover(this);
        auto* column = new QVBoxLayout(popover_);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(8);
        column->addWidget(new TextLine(title_, Typo::cardTitle(), Ink(Palette::primaryText)));
        column->addWidget(new WrappingText(message_, Typo::body(), Ink(Palette::secondaryText)));
        popover_->setFixedWidth(popoverWidth);
    }
    // Copied at each opening, so the popover takes on a palette that changed since the last one.
    popover_->setPalette(palette());
    popover_->openAbove(this);
}

void InfoPopoverButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The inset of one pixel on each side leaves a 14 by 14 icon in the 16 pixel button.
    Symbols::paint(painter, QRectF(rect()).adjusted(1, 1, -1, -1), QStringLiteral("info.circle"),
                   Palette::secondaryText.resolve(palette()));
}

}  // namespace quendar::app
