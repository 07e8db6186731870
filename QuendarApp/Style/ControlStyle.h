#pragma once
// The application's widget style: Fusion's behaviour, with every control drawn flat in the
// palette's colours (push and tool buttons, fields, combo and date boxes, check and radio marks,
// sliders, table headers, menus and combo box lists) and thin scroll bars without arrow buttons.

#include <QColor>
#include <QProxyStyle>
#include <QRect>

#include "Style/Palette.h"

namespace quendar::app {

// The opaque or translucent shades controls are drawn in, per appearance.
struct ControlShades {
    QColor fill;          // push buttons and closed combo boxes
    QColor fillHover;
    QColor fillPressed;
    QColor field;         // text, date and spin fields
    QColor border;        // the rim of buttons and fields
    QColor indicatorRim;  // the rim of an unchecked check or radio mark
    QColor thumb;         // scroll-bar thumb at rest
    QColor thumbActive;   // under the pointer or dragged
    QColor toolHover;     // a flat tool button under the pointer
    QColor toolPressed;
    QColor accent;
    QColor onAccent;      // marks and text on the accent
    QColor focus;         // the ring of the control with keyboard focus
    QColor arrow;         // chevrons of combo, date and spin boxes
    QColor separator;     // header lines
    QColor popup;         // menus and open combo box lists
    QColor popupRim;
    QColor popupHighlight;  // the item under the pointer or keys

    // Made once for each appearance: painting asks for them on every control.
    static const ControlShades& of(Appearance appearance);

private:
    static ControlShades make(Appearance appearance);
};

namespace ControlMetrics {
inline constexpr int scrollBarExtent = 10;
inline constexpr int scrollThumbInset = 2;  // the thumb is the extent less this on each side
inline constexpr int scrollThumbMinimum = 28;
inline constexpr double cornerRadius = 6;
inline constexpr int controlHeight = 26;      // push buttons, combo boxes and fields
inline constexpr int buttonSidePadding = 14;  // between a push button's rim and its label
inline constexpr int fieldTextInset = 8;      // between a field's left rim and its text
inline constexpr int arrowColumn = 22;        // the chevron's column in combo and date boxes
inline constexpr int indicatorSide = 16;      // check and radio marks
inline constexpr int headerMargin = 8;        // between a header section's edge and its title
inline constexpr int popupItemInset = 4;      // between a menu's rim and an item's highlight
}  // namespace ControlMetrics

// Where a scroll bar's thumb lies in its groove: as long as the page is against the whole,
// at least `minimumLength`, and at the far end for the largest value.
QRect scrollThumbRect(const QRect& groove, Qt::Orientation orientation, int minimum, int maximum, int pageStep,
                      int position, bool upsideDown, int minimumLength = ControlMetrics::scrollThumbMinimum);

// The focus ring of a tool button, for the tool buttons that paint themselves: where and as the
// style draws it on the others, when `button` has the keyboard focus.
void paintToolButtonFocus(QPainter& painter, const QWidget& button);
// The style's focus ring in `widget`'s appearance, 2 wide just inside `rect`, its inner corners of
// `cornerRadius`: for views that paint themselves and mark focus on a part of their own.
void paintFocusRing(QPainter& painter, const QWidget& widget, const QRectF& rect, double cornerRadius);

class ControlStyle final : public QProxyStyle {
    Q_OBJECT

public:
    ControlStyle();

    using QProxyStyle::polish;
    void polish(QWidget* widget) override;

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget = nullptr) const override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

}  // namespace quendar::app
