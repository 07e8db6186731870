/*
 * Draws a chart's legend as a wrapping row of buttons that switch its series on and off. The
 * stored visibility is the only source of truth: a click reads it through the binding, works out
 * the next state, writes that back and then reads again to set every toggle. Layout follows one
 * path too, since `places` computes the flow used both for the height at a given width and for the
 * final positions. Replacing the entries rebuilds the toggles, then refreshes and places them.
 */
#include "Components/ToggleLegend.h"

#include "Components/TextLine.h"
#include "Style/Typography.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quendar::app {

namespace {
constexpr double kSwatch = 8;
constexpr double kLegendGap = 6;
}  // namespace

LegendToggle::LegendToggle(const LegendEntry& entry, bool isOn, QWidget* parent)
    : QAbstractButton(parent), entry_(entry), isOn_(!isOn) {
    setFont(Typo::caption());
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(entry.label);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // `isOn_` starts as the opposite of `isOn` so that this call gets past the early return in
    // `setOn` and fills in the checked state, tooltip and description.
    setOn(isOn);
}

QString LegendToggle::helpText(const QString& label, bool isOn) {
    return isOn ? QStringLiteral("Hide ") + label + QStringLiteral(" from the chart")
                : QStringLiteral("Show ") + label + QStringLiteral(" in the chart");
}

void LegendToggle::setOn(bool isOn) {
    if (isOn == isOn_) return;
    isOn_ = isOn;
    // `nextCheckState` does nothing, so a click leaves the checked state alone and this is where
    // it follows `isOn_`.
    setChecked(isOn);
    setPlainToolTip(this, helpText(entry_.label, isOn));
    setAccessibleDescription(isOn ? QStringLiteral("Shown") : QStringLiteral("Hidden"));
    update();
}

// A label 40 wide gives 8 + 6 + 40, plus 1 spare pixel and 3 at each side: 61. Painting then has
// 61 - 3 - 17 = 44 - 3 = 41 for the text, so rounding does not shorten a label that fits.
QSize LegendToggle::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(kSwatch + kLegendGap + metrics.horizontalAdvance(entry_.label))) + 1 + 2 * ringInset,
            static_cast<int>(std::ceil(metrics.height()))};
}

// Leaves room for one wide letter on either side of an ellipsis, the shortest form that middle
// elision can still make readable.
QSize LegendToggle::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(kSwatch + kLegendGap + metrics.horizontalAdvance(QStringLiteral("M\u2026M")))) + 2 * ringInset,
            static_cast<int>(std::ceil(metrics.height()))};
}

void LegendToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = Palette::appearanceOf(this);
    const QColor color = entry_.color.resolve(appearance);
    // The half-pixel shift centres the 1 px outline on whole pixels: it runs from 3.5 to 10.5 and
    // so covers 3 to 11 across. The fill has no pen, so it is moved back by the same half.
    const QRectF swatch(ringInset + 0.5, (height() - kSwatch) / 2 + 0.5, kSwatch - 1, kSwatch - 1);
    QPainterPath shape;
    shape.addRoundedRect(swatch, 2.5, 2.5);
    if (isOn_) {
        painter.fillPath(shape.translated(-0.5, -0.5), color);
    } else {
        painter.setPen(QPen(color, 1));
        painter.drawPath(shape);
    }
    QFont labelFont = font();
    labelFont.setStrikeOut(!isOn_);
    painter.setFont(labelFont);
    painter.setPen((isOn_ ? Palette::secondaryText : Palette::tertiaryText).resolve(appearance));
    const double textLeft = ringInset + kSwatch + kLegendGap;
    const double available = std::max(0.0, width() - ringInset - textLeft);
    painter.drawText(QRectF(textLeft, 0, available, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(labelFont).elidedText(entry_.label, Qt::ElideMiddle, available + 0.5));
    if (hasFocus()) {
        painter.setPen(QPen(Palette::accent.resolve(appearance), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    }
}

ToggleLegend::ToggleLegend(const QString& chart, const std::vector<LegendEntry>& entries, SeriesVisibilityBinding binding,
                           QWidget* parent)
    : QWidget(parent), chart_(chart), binding_(std::move(binding)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask for `heightForWidth`, and wrapped rows would
    // get no height of their own.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setEntries(entries);
}

namespace {

QStringList keysOf(const std::vector<LegendEntry>& entries) {
    QStringList keys;
    for (const LegendEntry& entry : entries) keys.append(entry.key);
    return keys;
}

}  // namespace

bool ToggleLegend::isShown(const SeriesVisibility& stored, const QString& key) { return !stored.hidden.contains(key); }

// The offered keys go along because the result depends on them as well as on the pressed key, for
// instance when every one of them is hidden.
SeriesVisibility ToggleLegend::pressed(const SeriesVisibility& stored, const QString& key, const QStringList& offered) {
    return stored.toggling(key, offered);
}

SeriesVisibility ToggleLegend::pressed(const SeriesVisibility& stored, const QString& key, const std::vector<LegendEntry>& entries) {
    return pressed(stored, key, keysOf(entries));
}

void ToggleLegend::setEntries(const std::vector<LegendEntry>& entries) {
    // Unchanged entries keep their buttons, and with them the keyboard focus; only the on and off
    // states are read again.
    if (entries == entries_ && toggles_.size() == entries.size()) {
        refresh();
        return;
    }
    entries_ = entries;
    for (LegendToggle* toggle : toggles_) delete toggle;
    toggles_.clear();
    for (const LegendEntry& entry : entries_) {
        auto* toggle = new LegendToggle(entry, true, this);
        // The key is captured by value, so the handler does not depend on the entry in `entries_`.
        connect(toggle, &QAbstractButton::clicked, this, [this, key = entry.key] { press(key); });
        // A child created after its parent is already visible stays hidden until it is shown
        // explicitly.
        toggle->show();
        toggles_.push_back(toggle);
    }
    refresh();
    updateGeometry();
    place();
}

void ToggleLegend::refresh() {
    const SeriesVisibility stored = binding_.read ? binding_.read() : SeriesVisibility::allVisible();
    for (LegendToggle* toggle : toggles_) toggle->setOn(isShown(stored, toggle->entry().key));
}

void ToggleLegend::press(const QString& key) {
    const SeriesVisibility stored = binding_.read ? binding_.read() : SeriesVisibility::allVisible();
    const SeriesVisibility next = pressed(stored, key, entries_);
    if (binding_.write) binding_.write(next);
    // Reads the store again instead of assuming `next` was taken, so without a `write` the toggles
    // keep their stored state.
    refresh();
}

std::vector<FlowPlace> ToggleLegend::places(int width) const {
    std::vector<double> widths;
    for (const LegendToggle* toggle : toggles_) widths.push_back(toggle->sizeHint().width());
    // Each toggle carries its ring's room on both sides, so the gaps between entries still read 12.
    return ChartMath::flowRows(widths, width, spacing - 2 * LegendToggle::ringInset);
}

// Three rows of height 14 need 3 * 14 + 2 * 6 = 54. The empty case returns first because `back()`
// needs at least one place. One toggle's height serves for all, since they share a font.
int ToggleLegend::heightForWidth(int width) const {
    if (toggles_.empty()) return 0;
    const int rows = places(width).back().row + 1;
    const int rowHeight = toggles_.front()->sizeHint().height();
    return rows * rowHeight + (rows - 1) * rowSpacing;
}

// The width with everything on one row: toggles of 61 and 51 give 61 + 6 + 51 = 118.
QSize ToggleLegend::sizeHint() const {
    int width = 0;
    for (const LegendToggle* toggle : toggles_)
        width += toggle->sizeHint().width() + (width > 0 ? spacing - 2 * LegendToggle::ringInset : 0);
    return {width, toggles_.empty() ? 0 : toggles_.front()->sizeHint().height()};
}

// Entries can wrap down to one in each row, so the widest single minimum is enough.
QSize ToggleLegend::minimumSizeHint() const {
    int width = 0;
    for (const LegendToggle* toggle : toggles_) width = std::max(width, toggle->minimumSizeHint().width());
    return {width, toggles_.empty() ? 0 : toggles_.front()->sizeHint().height()};
}

void ToggleLegend::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void ToggleLegend::place() {
    if (toggles_.empty()) return;
    const std::vector<FlowPlace> placed = places(width());
    const int rowHeight = toggles_.front()->sizeHint().height();
    for (size_t index = 0; index < toggles_.size(); ++index) {
        const FlowPlace& spot = placed[index];
        toggles_[index]->setGeometry(static_cast<int>(std::lround(spot.x)), spot.row * (rowHeight + rowSpacing),
                                     static_cast<int>(std::lround(spot.width)), rowHeight);
    }
    // Asks for a new layout pass only when the height is wrong for this width; asking on every
    // resize would cause needless passes.
    if (height() != heightForWidth(width())) updateGeometry();
}

}  // namespace quendar::app
