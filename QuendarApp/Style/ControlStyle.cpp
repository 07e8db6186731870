#include "Style/ControlStyle.h"

#include <QStyleFactory>
#include <QStyleOption>

#include <memory>

namespace quendar::app {

ControlStyle::ControlStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
    if (!indicator || option == nullptr || option->palette.color(QPalette::Window).lightnessF() >= 0.5) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Fusion's rim is the window colour darkened by 140 %: hand it a window light enough that the
    // rim lands on a mid grey. Only the rim reads this colour.
    std::unique_ptr<QStyleOption> copy;
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option))
        copy = std::make_unique<QStyleOptionButton>(*button);
    else
        copy = std::make_unique<QStyleOption>(*option);
    copy->palette.setColor(QPalette::Window, QColor(0x9A, 0x9A, 0xA0));
    QProxyStyle::drawPrimitive(element, copy.get(), painter, widget);
}

}  // namespace quendar::app
