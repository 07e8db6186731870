#pragma once
// The application's widget style: Fusion, with check box and radio button rims drawn in a shade
// that stands out from a dark window (Fusion darkens the window colour for them, which on a dark
// window leaves the rim almost invisible).

#include <QProxyStyle>

namespace quendar::app {

class ControlStyle final : public QProxyStyle {
    Q_OBJECT

public:
    ControlStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace quendar::app
