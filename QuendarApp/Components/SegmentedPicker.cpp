/*
 * Builds a row of checkable buttons inside an exclusive button group and paints the track behind
 * them. The group holds the choice: a segment's group id is its position in the list, and reading,
 * setting and looking up a segment all go through that id. A click travels from the segment
 * through the group to selectionChanged, while setSelected changes the checked button without
 * emitting that signal.
 */
#include "Components/SegmentedPicker.h"

#include "Components/Card.h"
#include "Components/TextLine.h"
#include "Style/Typography.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quendar::app {

namespace {

class Segment : public QAbstractButton {
public:
    Segment(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        // Painting and measuring use the accessible name, which keeps the title as given, so an
        // ampersand in it is drawn as a plain character.
        setText(withoutMnemonics(title));
        setAccessibleName(title);
        setCheckable(true);
        setFont(Typo::label());
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // Leaves 10 on each side and 3 above and below the text: an advance of 41.3 gives a width
        // of 42 + 20 = 62.
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(accessibleName()))) + 20,
                static_cast<int>(std::ceil(metrics.height())) + 6};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Appearance appearance = Palette::appearanceOf(this);
        if (isChecked()) {
            QPainterPath raised;
            // The inset of 1.5 lets the track show around the raised shape. The radius of 5 plus
            // that inset equals the track's 6.5, which keeps the end corners concentric.
            raised.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
            painter.fillPath(raised, appearance == Appearance::dark ? QColor(0x5A, 0x5A, 0x60) : QColor(Qt::white));
            painter.setPen(QPen(Palette::hairline.resolve(appearance), 1));
            painter.drawPath(raised);
        }
        painter.setFont(font());
        painter.setPen((isChecked() ? Palette::primaryText : Palette::secondaryText).resolve(appearance));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, accessibleName());
        if (hasFocus()) {
            painter.setPen(QPen(Palette::accent.resolve(appearance), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
        }
    }
};

}  // namespace

SegmentedPicker::SegmentedPicker(const QString& label, const QStringList& segments, int selected, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    group_->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int index = 0; index < segments.size(); ++index) {
        auto* button = new Segment(segments[index], this);
        group_->addButton(button, index);
        row->addWidget(button);
    }
    setSelected(selected);
    connect(group_, &QButtonGroup::idClicked, this, [this](int index) { emit selectionChanged(index); });
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int SegmentedPicker::selected() const { return group_->checkedId(); }

void SegmentedPicker::setSelected(int index) {
    // An index without a button leaves the choice as it was. If that happens in the constructor,
    // nothing is checked and selected() returns -1.
    if (QAbstractButton* button = group_->button(index)) button->setChecked(true);
}

QAbstractButton* SegmentedPicker::segment(int index) const { return group_->button(index); }

void SegmentedPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 6.5, 6.5);
    painter.fillPath(track, Palette::track.resolve(this));
}

}  // namespace quendar::app
