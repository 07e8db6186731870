/*
 * Builds the titled frame shared by filter sections and a check-box row that paints itself. A
 * frame puts a header row over an empty content layout that its users fill, and header actions
 * follow the stretch, so they line up at the trailing edge in the order they are added. A row does
 * not change its own state on a click: it emits the state asked for and waits for its owner to
 * call setOn. Measuring and painting share the indicator size and gap, so the two must change
 * together.
 */
#include "Panels/PanelSection.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionButton>
#include <QVBoxLayout>

#include <cmath>

#include "Components/PlainControls.h"
#include "Components/TextLine.h"
#include "Style/Palette.h"
#include "Style/Typography.h"

namespace quendar::app {

namespace {

constexpr int kIndicator = 14;
constexpr int kSectionGap = 8;

}  // namespace

PanelSection::PanelSection(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    header_ = new QHBoxLayout;
    header_->setSpacing(8);
    auto* heading = new TextLine(title, Typo::weighted(Typo::label(), QFont::DemiBold), Ink(Palette::secondaryText));
    heading->setAccessibleDescription(QStringLiteral("heading"));
    header_->addWidget(heading);
    header_->addStretch(1);
    column->addLayout(header_);
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(6);
    column->addLayout(content_);
    setAccessibleName(title);
}

TextLinkButton* PanelSection::addAction(const QString& title, const QString& accessibleName, std::function<void()> action) {
    auto* button = new TextLinkButton(title, this);
    button->setAccessibleName(accessibleName);
    // The section is the context object, so the connection ends with it. The callable is invoked
    // without a test, so it must not be empty.
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    header_->addWidget(button);
    return button;
}

CheckRow::CheckRow(const QString& title, const std::optional<QString>& detail, bool isOn, const QString& help,
                   Qt::TextElideMode truncation, QWidget* parent)
    : QAbstractButton(parent), title_(title), detail_(detail), truncation_(truncation) {
    // Checkable has to come first: Qt ignores setChecked on a button that is not checkable, and
    // the row would start out unchecked.
    setCheckable(true);
    setChecked(isOn);
    setFont(Typo::body());
    // A click does not move focus here, so using the mouse does not bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPlainToolTip(this, help);
    setAccessibleName(detail ? title + QStringLiteral(", ") + *detail : title);
}

// The owner's way to set the state. setChecked does not go through nextCheckState, so showing a
// state does not emit flipped and cannot loop back to the owner.
void CheckRow::setOn(bool on) {
    if (on != isChecked()) setChecked(on);
}

// Qt calls this on a click in place of toggling. The base version is not called, so an unchecked
// row emits true and stays unchecked until setOn(true).
void CheckRow::nextCheckState() {
    // The row follows the filter it is given, not the click; the owner stages the change.
    emit flipped(!isChecked());
}

QSize CheckRow::sizeHint() const {
    const QFontMetricsF body(Typo::body());
    const QFontMetricsF caption(Typo::caption());
    double width = kIndicator + kSectionGap + body.horizontalAdvance(title_);
    if (detail_) width += kSectionGap + caption.horizontalAdvance(*detail_);
    // Rounded up so that fractional text widths still fit. A body height of 15.2 is raised to 16
    // and gives 18; one of 17.3 gives 20.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(std::max(body.height(), 16.0))) + 2};
}

QSize CheckRow::minimumSizeHint() const {
    const QFontMetricsF caption(Typo::caption());
    const double detail = detail_ ? kSectionGap + caption.horizontalAdvance(*detail_) : 0;
    // Only the title gives way: it keeps 40 pixels while the detail stays whole. With a detail 30
    // wide that is 14 + 8 + 40 + 8 + 30 = 100.
    return {static_cast<int>(std::ceil(kIndicator + kSectionGap + 40 + detail)), sizeHint().height()};
}

void CheckRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = Palette::appearanceOf(this);

    QStyleOptionButton box;
    box.initFrom(this);
    box.rect = QRect(0, (height() - kIndicator) / 2, kIndicator, kIndicator);
    // initFrom copies general widget state such as enabled and focus but not the check state, so
    // that is added by hand.
    box.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
    if (isDown()) box.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, this);

    // The detail is placed first because it decides what is left for the title. In a row 200 wide
    // with a detail of 30, right drops to 162 and the title gets 162 - 22 = 140.
    double right = width();
    if (detail_) {
        painter.setFont(Typo::caption());
        const QFontMetricsF metrics(Typo::caption());
        const double detailWidth = metrics.horizontalAdvance(*detail_);
        painter.setPen(Palette::secondaryText.resolve(appearance));
        painter.drawText(QRectF(right - detailWidth - 1, 0, detailWidth + 1, height()),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, *detail_);
        right -= detailWidth + kSectionGap;
    }
    const double left = kIndicator + kSectionGap;
    painter.setFont(font());
    painter.setPen(Palette::primaryText.resolve(appearance));
    const QFontMetricsF metrics(font());
    const QString shown = metrics.elidedText(title_, truncation_, std::max(0.0, right - left));
    painter.drawText(QRectF(left, 0, std::max(0.0, right - left), height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (hasFocus()) {
        painter.setPen(QPen(Palette::accent.resolve(appearance), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the one-pixel pen inside the widget's edge, so the ring is
        // not cut off or blurred.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

}  // namespace quendar::app
