#pragma once
// The rows of stat tiles at the head of a screen: always the same number of equal columns, at every
// width (a narrow window shrinks the tiles' figures and shortens their texts, never moves a tile to
// another row), and the tiles of a row of equal height. More tiles than columns start new rows.

#include <QLayout>

#include <span>
#include <vector>

namespace quendar::app {

class StatTile;
struct StatTileContent;

class TileGridLayout final : public QLayout {
public:
    TileGridLayout(int spacing, int columns, QWidget* parent = nullptr);
    ~TileGridLayout() override;

    void setColumns(int columns);
    int columns() const { return columns_; }
    // The least width of a column: the layout's minimum holds every column at this.
    static constexpr int leastColumnWidth = 10;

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
    int columns_;
};

// Shows one tile for each content in `grid`, in order: in the tiles already there when they are as
// many and of the same shape (only the texts that changed are drawn again), else in new tiles. Old
// tiles are hidden at once and deleted later: a click on one may be what led here.
void showTiles(TileGridLayout& grid, std::vector<StatTile*>& tiles, std::span<const StatTileContent> contents);

}  // namespace quendar::app
