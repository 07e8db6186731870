#pragma once
// The cache screen's "Cache writes by lifetime" card: how the written tokens split between the
// 5-minute and the 1-hour lifetime as one segmented bar, then a column per lifetime (tokens, share
// of writes, cost) and one for the tokens read from cache.

#include "Components/CollapsibleCard.h"
#include "Data/CacheRecords.h"
#include "Screens/CacheScreenRules.h"

#include <vector>

class QHBoxLayout;

namespace quendar::app {

class SegmentedShareBar;

class CacheSplitCard : public CollapsibleCard {
    Q_OBJECT

public:
    explicit CacheSplitCard(QWidget* parent = nullptr);

    void setData(const CacheData& data);

    SegmentedShareBar* bar() const { return bar_; }
    const std::vector<QWidget*>& columns() const { return columns_; }

    // One column: its legend item, the compact token count and the detail line.
    static QWidget* column(const CacheScreenRules::SplitColumn& content);

private:
    SegmentedShareBar* bar_;
    QHBoxLayout* row_;
    std::vector<QWidget*> columns_;
};

}  // namespace quendar::app
