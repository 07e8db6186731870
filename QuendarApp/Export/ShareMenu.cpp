#include "Export/ShareMenu.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include <cmath>

#include "Components/TextLine.h"
#include "Export/SummaryImage.h"
#include "Model/AppModel.h"
#include "Style/ControlStyle.h"
#include "Style/Palette.h"
#include "Style/Symbols.h"
#include "Style/Typography.h"
#include "Support/UserDefaults.h"

namespace quendar::app {

namespace {
const QString kShareTitle = QStringLiteral("Share");
constexpr int kShareSymbol = 14;
}  // namespace

QString ShareMenu::helpText() {
    return QStringLiteral("Copy a quendarmeter:// link to this view, or save a one-page summary image");
}

ShareMenu::ShareMenu(AppModel& model, UserDefaults* defaults, QWidget* parent)
    : QToolButton(parent), defaults_(defaults != nullptr ? *defaults : UserDefaults::standard()) {
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setFont(Typo::label());
    setPlainToolTip(this, helpText());
    setAccessibleName(kShareTitle);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    QPointer<AppModel> owner(&model);
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Copy link"), this, [owner] {
        if (owner) owner->copyLink();
    });
    menu->addAction(QStringLiteral("Save summary image\u2026"), this, [owner] {
        if (owner) SummaryImage::save(*owner);
    });
    menu->addAction(QStringLiteral("Copy summary image"), this, [owner] {
        if (owner) SummaryImage::copy(*owner);
    });
    QAction* naming = menu->addAction(QStringLiteral("Name projects in the image"));
    naming->setCheckable(true);
    const QString key = QString::fromLatin1(SummaryImage::includeProjectNamesKey);
    // The stored value is what counts; the check mark follows it each time the menu opens.
    connect(menu, &QMenu::aboutToShow, naming, [this, naming, key] { naming->setChecked(defaults_.flag(key)); });
    connect(naming, &QAction::toggled, this, [this, key](bool on) {
        if (defaults_.flag(key) != on) defaults_.setBool(key, on);
    });
    naming->setChecked(defaults_.flag(key));
    setMenu(menu);
}

QSize ShareMenu::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {8 + kShareSymbol + 5 + static_cast<int>(std::ceil(metrics.horizontalAdvance(kShareTitle))) + 8,
            std::max(kShareSymbol, static_cast<int>(std::ceil(metrics.height()))) + 10};
}

void ShareMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::track.resolve(this));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    const QColor color = Palette::primaryText.resolve(this);
    Symbols::paint(painter, QRectF(8, (height() - kShareSymbol) / 2.0 - 1, kShareSymbol, kShareSymbol), QStringLiteral("square.and.arrow.up"), color);
    painter.setFont(font());
    painter.setPen(color);
    painter.drawText(QRectF(8 + kShareSymbol + 5, 0, width() - kShareSymbol - 13, height()), Qt::AlignLeft | Qt::AlignVCenter, kShareTitle);
    paintToolButtonFocus(painter, *this);
}

}  // namespace quendar::app
