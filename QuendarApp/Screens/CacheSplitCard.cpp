/*
 * Builds the card's fixed frame once, a share bar above a row, and refills that row on each
 * setData. Shares, column contents and detail texts come from CacheScreenRules; this code just
 * turns them into widgets. The column list mirrors the widgets now in the row, so both have to be
 * changed together.
 */
#include "Screens/CacheSplitCard.h"

#include "Components/ShareBars.h"
#include "Components/SmallComponents.h"
#include "Components/TextLine.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quendar::app {

CacheSplitCard::CacheSplitCard(QWidget* parent)
    : CollapsibleCard(QStringLiteral("Cache writes by lifetime"), CacheScreenRules::splitSubtitle(), QStringLiteral("cache.split"), parent),
      bar_(new SegmentedShareBar({0, 0}, {Palette::cacheWrite, Palette::accent})),
      row_(new QHBoxLayout) {
    auto* body = new QWidget;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    stack->addWidget(bar_);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(28);
    // This stretch stays the last item of the row: columns are inserted in front of it and so pack
    // to the left.
    row_->addStretch(1);
    stack->addLayout(row_);
    setContent(body);
}

// The widget is returned without a parent; the caller has to put it in a layout or delete it.
QWidget* CacheSplitCard::column(const CacheScreenRules::SplitColumn& content) {
    auto* widget = new QWidget;
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(new LegendItem(Ink(content.color), content.title));
    stack->addWidget(figureStyled(QString::fromStdString(Fmt::compact(content.tokens)), Typo::figureMedium()));
    const QString detail = CacheScreenRules::columnDetail(content.cost, content.share);
    stack->addWidget(new TextLine(detail, Typo::caption(), Ink(Palette::secondaryText)));
    widget->setAccessibleName(content.title);
    widget->setAccessibleDescription(QString::fromStdString(Fmt::compact(content.tokens)) + QStringLiteral(", ") + detail);
    return widget;
}

void CacheSplitCard::setData(const CacheData& data) {
    // Built anew with each record, because the decimals in the text follow the locale.
    setSubtitle(CacheScreenRules::splitSubtitle());
    const auto [fiveMinute, oneHour] = CacheScreenRules::writeShares(data);
    bar_->setShares({fiveMinute, oneHour}, {Palette::cacheWrite, Palette::accent});
    // Deleting a widget also takes it out of its layout. Once the old columns are gone just the
    // stretch is left, so inserting from position 0 gives the order of splitColumns.
    for (QWidget* old : columns_) delete old;
    columns_.clear();
    int position = 0;
    for (const CacheScreenRules::SplitColumn& content : CacheScreenRules::splitColumns(data)) {
        QWidget* widget = column(content);
        row_->insertWidget(position++, widget, 0, Qt::AlignTop);
        columns_.push_back(widget);
    }
}

}  // namespace quendar::app
