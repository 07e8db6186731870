#include "Export/ExportMenu.h"

#include "Components/TextLine.h"
#include "Style/Palette.h"
#include "Style/Symbols.h"
#include "Style/Typography.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace quendar::app {

namespace {
ExportMenu::Actions& installedActions() {
    static ExportMenu::Actions stored;
    return stored;
}
const QString kTitle = QStringLiteral("Export");
constexpr int kSymbol = 13;
}  // namespace

void ExportMenu::setActions(Actions newActions) { installedActions() = std::move(newActions); }

QString ExportMenu::helpText() { return QStringLiteral("Export every row shown, in this order, as CSV or JSON"); }

ExportMenu::ExportMenu(ExportKind kind, Keys keys, QWidget* parent) : QToolButton(parent), kind_(kind), keys_(std::move(keys)) {
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setFont(Typo::label());
    setCursor(Qt::PointingHandCursor);
    setPlainToolTip(this, helpText());
    setAccessibleName(kTitle);
    auto* menu = new QMenu(this);
    for (const ExportFileFormat format : kAllExportFileFormats) {
        const QString name = format == ExportFileFormat::csv ? QStringLiteral("CSV") : QStringLiteral("JSON");
        menu->addAction(QStringLiteral("Export as ") + name, this, [this, format] {
            if (installedActions().exportTable) installedActions().exportTable(kind_, format);
        });
    }
    setMenu(menu);
}

void ExportMenu::setKeys(Keys keys) {
    if (keys == keys_) return;
    keys_ = std::move(keys);
    if (isVisible()) recordKeys();
}

void ExportMenu::recordKeys() {
    if (keys_ && installedActions().recordRowOrder) installedActions().recordRowOrder(kind_, *keys_);
}

void ExportMenu::showEvent(QShowEvent* event) {
    QToolButton::showEvent(event);
    recordKeys();
}

QSize ExportMenu::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {kSymbol + 4 + static_cast<int>(std::ceil(metrics.horizontalAdvance(kTitle))) + 8, static_cast<int>(std::ceil(metrics.height())) + 6};
}

void ExportMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Appearance appearance = Palette::appearanceOf(this);
    const QColor color = (underMouse() || isDown() ? Palette::primaryText : Palette::secondaryText).resolve(appearance);
    Symbols::paint(painter, QRectF(4, (height() - kSymbol) / 2.0 - 1, kSymbol, kSymbol), QStringLiteral("square.and.arrow.up"), color);
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(QRectF(4 + kSymbol + 4, 0, width() - kSymbol - 8, height()), Qt::AlignLeft | Qt::AlignVCenter, kTitle);
}

}  // namespace quendar::app
