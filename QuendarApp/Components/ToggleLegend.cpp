#include "Components/ToggleLegend.h"

#include "Components/TextLine.h"
#include "Style/Typography.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace quendar::app {

namespace {
constexpr double kSwatch = 8;
constexpr double kGap = 6;
}  // namespace

LegendToggle::LegendToggle(const LegendEntry& entry, bool isOn, QWidget* parent)
    : QAbstractButton(parent), entry_(entry), isOn_(!isOn) {
    setFont(Typo::caption());
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(entry.label);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setOn(isOn);
}

QString LegendToggle::helpText(const QString& label, bool isOn) {
    return isOn ? QStringLiteral("Hide ") + label + QStringLiteral(" from the chart")
                : QStringLiteral("Show ") + label + QStringLiteral(" in the chart");
}

void LegendToggle::setOn(bool isOn) {
    if (isOn == isOn_) return;
    isOn_ = isOn;
    setChecked(isOn);
    setPlainToolTip(this, helpText(entry_.label, isOn));
    setAccessibleDescription(isOn ? QStringLiteral("Shown") : QStringLiteral("Hidden"));
    update();
}

QSize LegendToggle::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(kSwatch + kGap + metrics.horizontalAdvance(entry_.label))) + 1,
            static_cast<int>(std::ceil(metrics.height()))};
}

QSize LegendToggle::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(kSwatch + kGap + metrics.horizontalAdvance(QStringLiteral("M\u2026M")))),
            static_cast<int>(std::ceil(metrics.height()))};
}

void LegendToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = Palette::appearanceOf(this);
    const QColor color = entry_.color.resolve(appearance);
    const QRectF swatch(0.5, (height() - kSwatch) / 2 + 0.5, kSwatch - 1, kSwatch - 1);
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
    const double textLeft = kSwatch + kGap;
    const double available = std::max(0.0, width() - textLeft);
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
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setEntries(entries);
}

SeriesVisibility ToggleLegend::pressed(const SeriesVisibility& stored, const QString& key, const std::vector<LegendEntry>& entries) {
    QStringList keys;
    for (const LegendEntry& entry : entries) keys.append(entry.key);
    return stored.toggling(key, keys);
}

void ToggleLegend::setEntries(const std::vector<LegendEntry>& entries) {
    if (entries == entries_ && toggles_.size() == entries.size()) {
        refresh();
        return;
    }
    entries_ = entries;
    for (LegendToggle* toggle : toggles_) delete toggle;
    toggles_.clear();
    auto* row = static_cast<QHBoxLayout*>(layout());
    for (const LegendEntry& entry : entries_) {
        auto* toggle = new LegendToggle(entry, true);
        connect(toggle, &QAbstractButton::clicked, this, [this, key = entry.key] { press(key); });
        row->insertWidget(static_cast<int>(toggles_.size()), toggle);
        toggles_.push_back(toggle);
    }
    refresh();
}

void ToggleLegend::refresh() {
    // The stored set, not the drawn series: with every offered key recorded hidden all show off.
    const SeriesVisibility stored = binding_.read ? binding_.read() : SeriesVisibility::allVisible();
    for (LegendToggle* toggle : toggles_) toggle->setOn(!stored.hidden.contains(toggle->entry().key));
}

void ToggleLegend::press(const QString& key) {
    const SeriesVisibility stored = binding_.read ? binding_.read() : SeriesVisibility::allVisible();
    const SeriesVisibility next = pressed(stored, key, entries_);
    if (binding_.write) binding_.write(next);
    refresh();
}

}  // namespace quendar::app
