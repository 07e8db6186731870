/*
 * Builds a scroll area around a single column that is capped in width and centred. The scroll area
 * resizes an outer surface to its viewport, a private layout on that surface places the column,
 * and a vertical box in the column stacks the optional accessory row, the content and a trailing
 * stretch. An event filter on the column waits for layout requests and moves the spare height
 * between the content and that stretch when the content's vertical policy changes.
 */
#include "Components/ScreenPage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "Components/ScrollFocusRing.h"

namespace quendar::app {
namespace {

// Lays out one widget at its full width up to a maximum, centred in any extra width. The centre
// leaves room for the scroll bar even while it is hidden, so a page that fits sets its column
// where the scrolling pages set theirs.
class CentredColumnLayout final : public QLayout {
public:
    CentredColumnLayout(QWidget* parent, int maximumWidth, const QScrollArea* area)
        : QLayout(parent), maximumWidth_(maximumWidth), area_(area) {
        // setGeometry places the item in the rectangle as given and subtracts no margins, so they
        // are kept at zero.
        setContentsMargins(0, 0, 0, 0);
    }
    // A layout owns its items; the widget behind the item stays with its parent widget.
    ~CentredColumnLayout() override { delete item_; }

    void addItem(QLayoutItem* item) override {
        // There is room for one item, so adding a second frees the first instead of leaking it.
        delete item_;
        item_ = item;
    }
    int count() const override { return item_ ? 1 : 0; }
    QLayoutItem* itemAt(int index) const override { return index == 0 ? item_ : nullptr; }
    QLayoutItem* takeAt(int index) override {
        if (index != 0) return nullptr;
        QLayoutItem* taken = item_;
        item_ = nullptr;
        return taken;
    }

    QSize sizeHint() const override { return item_ ? item_->sizeHint() : QSize(); }
    QSize minimumSize() const override { return item_ ? item_->minimumSize() : QSize(); }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
    bool hasHeightForWidth() const override { return item_ && item_->hasHeightForWidth(); }
    int heightForWidth(int width) const override {
        // The width is capped as in setGeometry, so the height matches the column as placed: with
        // a maximum of 1180, a width of 1400 asks for the height at 1180.
        return item_ ? item_->heightForWidth(std::min(width, maximumWidth_)) : -1;
    }

    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        if (!item_) return;
        const int width = std::min(rect.width(), maximumWidth_);
        // With a hidden bar of extent 16, a rectangle 1400 wide leaves 1384 of room, and a column
        // of 1180 starts at (1384 - 1180) / 2 = 102. Once such a bar takes its space the rectangle
        // is 1384 wide and the start is again 102. In a narrow page the difference goes negative
        // and is held at 0.
        int room = rect.width();
        if (const QScrollBar* bar = area_->verticalScrollBar(); bar->isHidden())
            room -= area_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
        item_->setGeometry(QRect(rect.x() + std::max(0, (room - width) / 2), rect.y(), width, rect.height()));
    }

private:
    int maximumWidth_;
    const QScrollArea* area_;
    QLayoutItem* item_ = nullptr;
};

}  // namespace

ScreenPage::ScreenPage(Screen screen, QWidget* content, QWidget* accessory, QWidget* parent)
    : QScrollArea(parent), screen_(screen), column_(new QWidget), content_(content) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The canvas: the application palette's window colour.
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
    ScrollFocusRing::attach(this);

    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(sideMargin, topMargin, sideMargin, bottomMargin);
    columnLayout->setSpacing(spacing);
    if (accessory != nullptr) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(accessory, 0, Qt::AlignVCenter);
        columnLayout->addLayout(row);
    }
    columnLayout->addWidget(content_);
    // Must stay the last item: followContentPolicy finds it at count() - 1.
    columnLayout->addStretch(1);
    followContentPolicy();
    column_->installEventFilter(this);

    auto* surface = new QWidget;
    surface->setAutoFillBackground(false);
    auto* centring = new CentredColumnLayout(surface, maximumColumnWidth, this);
    centring->addWidget(column_);
    setWidget(surface);
}

bool ScreenPage::eventFilter(QObject* watched, QEvent* event) {
    // A changed size policy of the content reaches its parent as a layout request.
    if (watched == column_ && event->type() == QEvent::LayoutRequest) followContentPolicy();
    return QScrollArea::eventFilter(watched, event);
}

void ScreenPage::followContentPolicy() {
    auto* layout = static_cast<QVBoxLayout*>(column_->layout());
    const bool fills = (content_->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag) != 0;
    const int contentIndex = layout->indexOf(content_);
    // Setting a stretch invalidates the layout, which posts a new layout request to the column.
    // Stopping when nothing has changed keeps the event filter from triggering itself without end.
    if (layout->stretch(contentIndex) == (fills ? 1 : 0)) return;
    layout->setStretch(contentIndex, fills ? 1 : 0);
    layout->setStretch(layout->count() - 1, fills ? 0 : 1);
}

}  // namespace quendar::app
