#include "Export/ExportMenu.h"

#include "Components/TextLine.h"
#include "Export/CSVExport.h"
#include "Model/AppModel.h"
#include "Style/ControlStyle.h"
#include "Style/Palette.h"
#include "Style/Symbols.h"
#include "Style/Typography.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include <cmath>
#include <map>

namespace quendar::app {

namespace {
ExportMenu::Actions& installedExportActions() {
    static ExportMenu::Actions stored;
    return stored;
}
const QString kExportTitle = QStringLiteral("Export");
constexpr int kExportSymbol = 13;
}  // namespace

void ExportMenu::setActions(Actions newActions) { installedExportActions() = std::move(newActions); }

ExportMenu::Actions ExportMenu::actionsFor(AppModel& model) {
    QPointer<AppModel> owner(&model);
    return Actions{
        [owner](ExportKind kind, ExportFileFormat format, const Keys& keys) {
            if (owner) CSVExporter::exportTable(kind, format, keys, *owner);
        },
        [owner](ExportKind kind, const Keys& keys) {
            if (!owner) return;
            std::map<ExportKind, std::vector<std::string>> orders = owner->exportOrders();
            orders.erase(kind);
            if (keys) orders[kind] = *keys;
            owner->setExportOrders(orders);
        },
    };
}

QString ExportMenu::helpText() { return QStringLiteral("Export every row shown, in this order, as CSV or JSON"); }

QString ExportMenu::itemTitle(ExportFileFormat format) {
    return QStringLiteral("Export as ") + QString::fromLatin1(toString(format).data()).toUpper() + QChar(0x2026);
}

ExportMenu::ExportMenu(ExportKind kind, Keys keys, QWidget* parent) : QToolButton(parent), kind_(kind), keys_(std::move(keys)) {
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setFont(Typo::label());
    setCursor(Qt::PointingHandCursor);
    setPlainToolTip(this, helpText());
    setAccessibleName(kExportTitle);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* menu = new QMenu(this);
    for (const ExportFileFormat format : kAllExportFileFormats) {
        // Each choice is an export of its own; the menu does not wait for it.
        menu->addAction(itemTitle(format), this, [this, format] {
            if (installedExportActions().exportTable) installedExportActions().exportTable(kind_, format, keys_);
        });
    }
    setMenu(menu);
}

ExportMenu::~ExportMenu() {
    if (onScreen_) record(std::nullopt);
}

void ExportMenu::setKeys(Keys keys) {
    if (keys == keys_) return;
    keys_ = std::move(keys);
    if (onScreen_) record(keys_);
}

void ExportMenu::record(const Keys& keys) {
    if (installedExportActions().recordRowOrder) installedExportActions().recordRowOrder(kind_, keys);
}

void ExportMenu::showEvent(QShowEvent* event) {
    QToolButton::showEvent(event);
    onScreen_ = true;
    record(keys_);
}

void ExportMenu::hideEvent(QHideEvent* event) {
    QToolButton::hideEvent(event);
    if (!onScreen_) return;
    onScreen_ = false;
    record(std::nullopt);
}

QSize ExportMenu::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {kExportSymbol + 4 + static_cast<int>(std::ceil(metrics.horizontalAdvance(kExportTitle))) + 8, static_cast<int>(std::ceil(metrics.height())) + 6};
}

void ExportMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Appearance appearance = Palette::appearanceOf(this);
    const QColor color = (underMouse() || isDown() ? Palette::primaryText : Palette::secondaryText).resolve(appearance);
    Symbols::paint(painter, QRectF(4, (height() - kExportSymbol) / 2.0 - 1, kExportSymbol, kExportSymbol), QStringLiteral("square.and.arrow.up"), color);
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(QRectF(4 + kExportSymbol + 4, 0, width() - kExportSymbol - 8, height()), Qt::AlignLeft | Qt::AlignVCenter, kExportTitle);
    paintToolButtonFocus(painter, *this);
}

}  // namespace quendar::app
