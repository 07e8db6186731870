/*
 * Arranges tiles in rows of a fixed number of equal columns and keeps a list of tiles in step with
 * its contents. Measuring and placing both go through `arrange`, so the height reported for a
 * width comes from the same row arithmetic that later sets the geometry. Empty items, such as
 * hidden widgets, take no cell. `showTiles` updates the present tiles where it can and otherwise
 * replaces the whole set.
 */
#include "Components/TileGrid.h"

#include "Components/StatTile.h"

#include <QWidget>

#include <algorithm>

namespace quendar::app {

TileGridLayout::TileGridLayout(int spacing, int columns, QWidget* parent) : QLayout(parent), columns_(std::max(1, columns)) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

TileGridLayout::~TileGridLayout() {
    for (QLayoutItem* item : items_) delete item;
}

// The count is held at 1 or more because `arrange` divides by it and steps from row to row by it.
void TileGridLayout::setColumns(int columns) {
    columns = std::max(1, columns);
    if (columns == columns_) return;
    columns_ = columns;
    invalidate();
}

void TileGridLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* TileGridLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}

// The returned item is the caller's to delete; erasing it here keeps the destructor from deleting
// it too.
QLayoutItem* TileGridLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

int TileGridLayout::tileWidth() const {
    int widest = 0;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty()) widest = std::max(widest, item->minimumSize().width());
    return widest;
}

int TileGridLayout::arrange(const QRect& rect, bool place) const {
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) shown.push_back(item);
    if (shown.empty()) return 0;
    const int gap = spacing();
    const int columns = columns_;
    // At 100 px with 3 columns and a gap of 10 this is (100 - 20) / 3 = 26. A rect narrower than
    // its gaps gives 0.
    const int width = std::max(0, (rect.width() - (columns - 1) * gap) / columns);
    int y = rect.y();
    for (size_t first = 0; first < shown.size(); first += static_cast<size_t>(columns)) {
        const size_t end = std::min(shown.size(), first + static_cast<size_t>(columns));
        int height = 0;
        for (size_t index = first; index < end; ++index) {
            QLayoutItem* item = shown[index];
            height = std::max(height, item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height());
        }
        if (place) {
            // The last tile of a row takes what rounding leaves, so the row ends at the edge.
            int x = rect.x();
            for (size_t index = first; index < end; ++index) {
                // Only a full row is stretched: in the 100 px case the third tile starts at 72 and
                // takes 28. A part-filled row keeps the plain width.
                const bool last = index + 1 == end && end - first == static_cast<size_t>(columns);
                const int tile = last ? rect.right() + 1 - x : width;
                shown[index]->setGeometry(QRect(x, y, tile, height));
                x += tile + gap;
            }
        }
        y += height + gap;
    }
    return y - gap - rect.y();
}

QSize TileGridLayout::sizeHint() const {
    const int width = columns_ * tileWidth() + (columns_ - 1) * spacing();
    return {width, heightForWidth(width)};
}

// The height comes from `heightForWidth`; a one-column height here would hold the page that tall.
QSize TileGridLayout::minimumSize() const {
    return {columns_ * leastColumnWidth + (columns_ - 1) * spacing(), sizeHint().height()};
}

int TileGridLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

void TileGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

void showTiles(TileGridLayout& grid, std::vector<StatTile*>& tiles, std::span<const StatTileContent> contents) {
    if (tiles.size() == contents.size()) {
        bool shown = true;
        // The loop stops at the first tile that refuses. Tiles before it may already hold new
        // content, which is harmless since the whole set is then replaced.
        for (size_t index = 0; index < tiles.size() && shown; ++index) shown = tiles[index]->setContent(contents[index]);
        if (shown) return;
    }
    for (StatTile* tile : tiles) {
        // A hidden tile's item counts as empty, so `arrange` passes over it while it waits for
        // deletion.
        tile->hide();
        tile->deleteLater();
    }
    tiles.clear();
    for (const StatTileContent& content : contents) {
        auto* tile = new StatTile(content);
        grid.addWidget(tile);
        tiles.push_back(tile);
    }
}

}  // namespace quendar::app
