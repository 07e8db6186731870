#pragma once
// The rows of stat tiles at the head of a screen: as many tiles to a row as fit whole (each at
// least as wide as its own minimum: title, figure and change line never cut), rows balanced, and
// the tiles of a row of equal height; or, with fixed columns, always the most columns a row holds,
// whatever the width, the tiles shrinking their figures and shortening their texts to fit.

#include <QLayout>

#include <span>
#include <vector>

namespace quendar::app {

class StatTile;
struct StatTileContent;

namespace TileGridRule {
// Tiles to a row for `count` tiles, each needing `tileWidth`, in `available` points with `spacing`
// between them and at most `maximumColumns` a row: the most that fit (at least one), then as few
// as keep that number of rows, so the rows are even (four tiles go 4, 2 + 2 or one a row).
int columns(int count, int available, int tileWidth, int spacing, int maximumColumns);
}  // namespace TileGridRule

class TileGridLayout final : public QLayout {
public:
    TileGridLayout(int spacing, int maximumColumns, QWidget* parent = nullptr);
    ~TileGridLayout() override;

    void setMaximumColumns(int maximumColumns);
    int maximumColumns() const { return maximumColumns_; }
    // Every row has `maximumColumns` equal columns (at least `leastColumnWidth` each), also when
    // fewer tiles are left for it; tiles never move to another row for want of width.
    void setFixedColumns(bool fixed);
    static constexpr int leastColumnWidth = 10;
    // Tiles to a row at a width (what the last layout used, for tests).
    int columnsAt(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    int tileWidth() const;
    // Lays the tiles out in `rect` (only measures when `place` is false); returns the height used.
    int arrange(const QRect& rect, bool place) const;

    std::vector<QLayoutItem*> items_;
    int maximumColumns_;
    bool fixedColumns_ = false;
};

// Shows one tile for each content in `grid`, in order: in the tiles already there when they are as
// many and of the same shape (only the texts that changed are drawn again), else in new tiles. Old
// tiles are hidden at once and deleted later: a click on one may be what led here.
void showTiles(TileGridLayout& grid, std::vector<StatTile*>& tiles, std::span<const StatTileContent> contents);

}  // namespace quendar::app
