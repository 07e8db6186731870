/*
 * Draws and measures the application's controls on top of Qt's Fusion style, which still handles
 * whatever the switches here do not. Qt asks for sizes and sub-rectangles through the metric, size
 * and rectangle overrides, then calls the draw overrides, which pass the same rectangles to small
 * painting helpers. Colours come from one of two shared sets, chosen by the appearance of the
 * option's palette. Measuring and drawing depend on the same constants, so a changed inset or
 * column usually has to be followed through both.
 */
#include "Style/ControlStyle.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace {

namespace M = ControlMetrics;

// Replaces the colour's alpha instead of scaling it. To fade a colour that is already translucent,
// callers multiply by its own alphaF() first, as arrowColor() does. The value has to lie between 0
// and 1.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// Without an option there is no palette to judge by, so the light set is used. The result refers
// to a shared set and can be kept for the length of a paint call.
const ControlShades& shadesOf(const QStyleOption* option) {
    return ControlShades::of(option ? Palette::appearanceOf(option->palette) : Appearance::light);
}

bool enabled(const QStyleOption* option) { return option->state.testFlag(QStyle::State_Enabled); }
// Hover, press and focus all require the enabled state, so a disabled control keeps its resting
// look whatever other flags the option carries. These helpers read the option directly and need a
// non-null one.
bool hovered(const QStyleOption* option) { return enabled(option) && option->state.testFlag(QStyle::State_MouseOver); }
// State_On counts as pressed, so a checked toggle button goes on looking held down after the mouse
// is released. Code that must tell a real press from a checked state has to test State_Sunken
// itself, as indicator() does.
bool pressed(const QStyleOption* option) {
    return enabled(option) && (option->state & (QStyle::State_Sunken | QStyle::State_On));
}
bool focused(const QStyleOption* option) {
    return enabled(option) && option->state.testFlag(QStyle::State_HasFocus);
}

// A rounded rectangle whose 1-pixel rim lies inside `rect`.
void panel(QPainter* painter, const QRectF& rect, double radius, const QColor& fill, const QColor& rim) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A fully transparent colour stands for "leave this part out". Callers pass Qt::transparent to
    // get a face without a rim or a rim without a face.
    painter->setPen(rim.alpha() > 0 ? QPen(rim, 1) : QPen(Qt::NoPen));
    painter->setBrush(fill.alpha() > 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
    // A 1-pixel pen is centred on its path, so half a pixel of inset makes it cover exactly the
    // outermost pixel inside the rectangle and keeps the straight edges sharp.
    painter->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter->restore();
}

// The keyboard focus: an accent rim over the control's own.
void focusRing(QPainter* painter, const QRectF& rect, double radius, const QColor& color) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, 2));
    painter->setBrush(Qt::NoBrush);
    // The 2-pixel pen needs an inset of 1 to stay inside the rectangle. That is half a pixel
    // further in than the path of panel(), so the radius shrinks by the same half pixel and the
    // corners stay parallel. The floor at 0 covers very small radii.
    painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), std::max(0.0, radius - 0.5), std::max(0.0, radius - 0.5));
    painter->restore();
}

// A chevron pointing `direction`, fitted into `box` with round ends.
void chevron(QPainter* painter, const QRectF& box, Qt::ArrowType direction, const QColor& color, double width = 1.5) {
    // The mark is twice as long as it is deep. A box with a side of 8 gives half = 4 and depth =
    // 2, so a downward chevron spans 8 by 4 around the centre. The round caps reach slightly
    // beyond that.
    const double side = std::min(box.width(), box.height());
    if (side <= 0) return;
    const QPointF c = box.center();
    const double half = side / 2;
    const double depth = side / 4;
    QPainterPath path;
    switch (direction) {
        case Qt::UpArrow:
            path.moveTo(c.x() - half, c.y() + depth);
            path.lineTo(c.x(), c.y() - depth);
            path.lineTo(c.x() + half, c.y() + depth);
            break;
        case Qt::LeftArrow:
            path.moveTo(c.x() + depth, c.y() - half);
            path.lineTo(c.x() - depth, c.y());
            path.lineTo(c.x() + depth, c.y() + half);
            break;
        case Qt::RightArrow:
            path.moveTo(c.x() - depth, c.y() - half);
            path.lineTo(c.x() + depth, c.y());
            path.lineTo(c.x() - depth, c.y() + half);
            break;
        default:
            path.moveTo(c.x() - half, c.y() - depth);
            path.lineTo(c.x(), c.y() + depth);
            path.lineTo(c.x() + half, c.y() - depth);
            break;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
    painter->restore();
}

QColor arrowColor(const QStyleOption* option, const ControlShades& shades) {
    return enabled(option) ? shades.arrow : withAlpha(shades.arrow, shades.arrow.alphaF() * 0.5);
}

// The button-like face of push buttons and closed combo boxes.
void buttonFace(QPainter* painter, const QStyleOption* option, const ControlShades& shades, bool accented) {
    // An accented face has no rim and does not change on hover, only on press. A disabled accented
    // button falls through to the plain fill, which is why CE_PushButtonLabel recolours the text
    // only while the button is enabled.
    const QRectF rect = option->rect;
    QColor fill = shades.fill;
    QColor rim = shades.border;
    if (accented && enabled(option)) {
        fill = shades.accent;
        rim = Qt::transparent;
        if (pressed(option)) fill = fill.darker(115);
    } else if (pressed(option)) {
        fill = shades.fillPressed;
    } else if (hovered(option)) {
        fill = shades.fillHover;
    }
    panel(painter, rect, M::cornerRadius, fill, rim);
    // The ring goes on after the face, as it covers the same edge pixels as the rim.
    if (focused(option)) focusRing(painter, rect, M::cornerRadius, shades.focus);
}

void fieldFace(QPainter* painter, const QStyleOption* option, const ControlShades& shades) {
    // Fields have no hover or pressed shade. When disabled, the fill drops to half alpha and lets
    // the background through, while the border stays as it is.
    panel(painter, option->rect, M::cornerRadius, enabled(option) ? shades.field : withAlpha(shades.field, 0.5),
          shades.border);
    if (focused(option)) focusRing(painter, option->rect, M::cornerRadius, shades.focus);
}

void checkMark(QPainter* painter, const QRectF& box, const QColor& color) {
    QPainterPath path;
    // The three points are fractions of the box, so the tick scales with it. In a box of 16 they
    // fall at about (3.8, 8.3), (6.9, 11.2) and (12.3, 5.1).
    path.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
    path.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
    path.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.32);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPath(path);
    painter->restore();
}

void indicator(QPainter* painter, const QStyleOption* option, bool round) {
    const ControlShades& shades = shadesOf(option);
    // The mark shrinks to fit a smaller rectangle and is centred in a larger one, so it stays
    // square whatever rectangle the caller supplies.
    const double side = std::min<double>(M::indicatorSide, std::min(option->rect.width(), option->rect.height()));
    const QRectF box(option->rect.x() + (option->rect.width() - side) / 2,
                     option->rect.y() + (option->rect.height() - side) / 2, side, side);
    const bool on = option->state.testFlag(QStyle::State_On);
    const bool partly = option->state.testFlag(QStyle::State_NoChange);
    const double radius = round ? side / 2 : 4;
    if (on || partly) {
        QColor fill = shades.accent;
        // The disabled look wins over the pressed one. State_Sunken is tested directly because
        // pressed() also accepts State_On, which would darken each ticked box even at rest.
        if (!enabled(option)) fill = withAlpha(fill, 0.4);
        else if (option->state.testFlag(QStyle::State_Sunken)) fill = fill.darker(115);
        panel(painter, box, radius, fill, Qt::transparent);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Round marks are handled first, so a radio button shows its dot for both the on and the
        // partly-on state. The dot is 0.36 of the side, about 5.8 in a mark of 16.
        if (round) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(shades.onAccent);
            const double dot = side * 0.36;
            painter->drawEllipse(QRectF(box.center().x() - dot / 2, box.center().y() - dot / 2, dot, dot));
        } else if (partly) {
            painter->setPen(QPen(shades.onAccent, 1.8, Qt::SolidLine, Qt::RoundCap));
            painter->drawLine(QPointF(box.left() + side * 0.28, box.center().y()),
                              QPointF(box.right() - side * 0.28, box.center().y()));
        } else {
            checkMark(painter, box, shades.onAccent);
        }
        painter->restore();
    } else {
        QColor fill = shades.field;
        if (option->state.testFlag(QStyle::State_Sunken) && enabled(option)) fill = shades.fillPressed;
        const QColor rim = enabled(option) ? shades.indicatorRim : withAlpha(shades.indicatorRim, shades.indicatorRim.alphaF() * 0.5);
        panel(painter, box, radius, fill, rim);
    }
    // The ring lies outside the mark: the box grows by 2 on each side and the radius by the same
    // 2, which keeps the ring concentric with a round mark as well as a square one.
    if (option->state.testFlag(QStyle::State_HasFocus) && enabled(option))
        focusRing(painter, box.adjusted(-2, -2, 2, 2), radius + 2, shades.focus);
}

void scrollBar(QPainter* painter, const QStyleOptionSlider* option, const QRect& thumb) {
    // With equal ends there is nothing to scroll, so the bar stays blank instead of showing a
    // thumb that fills the whole groove.
    if (option->minimum == option->maximum || thumb.isEmpty()) return;
    const ControlShades& shades = shadesOf(option);
    // The brighter thumb shows while the pointer is over the bar, and also while the thumb is
    // held. The second test keeps it bright during a drag that has left the bar.
    const bool active = enabled(option) &&
                        ((option->state.testFlag(QStyle::State_MouseOver)) ||
                         (option->activeSubControls.testFlag(QStyle::SC_ScrollBarSlider) &&
                          option->state.testFlag(QStyle::State_Sunken)));
    const int inset = M::scrollThumbInset;
    const QRectF pill = QRectF(thumb).adjusted(inset, inset, -inset, -inset);
    // Half of the shorter side rounds the ends fully, so the same line serves horizontal and
    // vertical bars.
    const double radius = std::min(pill.width(), pill.height()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(active ? shades.thumbActive : shades.thumb);
    painter->drawRoundedRect(pill, radius, radius);
    painter->restore();
}

void slider(QPainter* painter, const QStyleOptionSlider* option, const QRect& groove, const QRect& handle) {
    const ControlShades& shades = shadesOf(option);
    const bool horizontal = option->orientation == Qt::Horizontal;
    const double thickness = 4;
    // QRect::center() names a whole pixel, so 0.5 is added to reach that pixel's middle before the
    // track is centred on it. A groove centre of 9 gives a track from 7.5 to 11.5.
    QRectF track = horizontal ? QRectF(groove.left(), groove.center().y() + 0.5 - thickness / 2, groove.width(), thickness)
                              : QRectF(groove.center().x() + 0.5 - thickness / 2, groove.top(), thickness, groove.height());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Palette::track.resolve(option->palette));
    painter->drawRoundedRect(track, thickness / 2, thickness / 2);
    QRectF filled = track;
    if (horizontal) {
        // When a horizontal slider is upside down its minimum lies at the right, so the coloured
        // part runs from the handle to the right end. Otherwise it runs from the left end to the
        // handle.
        if (option->upsideDown) filled.setLeft(handle.center().x());
        else filled.setRight(handle.center().x());
    } else {
        if (option->upsideDown) filled.setBottom(handle.center().y());
        else filled.setTop(handle.center().y());
    }
    painter->setBrush(enabled(option) ? shades.accent : withAlpha(shades.accent, 0.4));
    painter->drawRoundedRect(filled, thickness / 2, thickness / 2);

    // The knob is at most 16 across, a little less than the handle rectangle of 18 that the
    // metrics ask for, and shrinks when the handle is smaller in either direction.
    const double side = std::min<double>({16.0, static_cast<double>(handle.width()), static_cast<double>(handle.height())});
    const QRectF knob(handle.center().x() + 0.5 - side / 2, handle.center().y() + 0.5 - side / 2, side, side);
    const bool dark = Palette::appearanceOf(option->palette) == Appearance::dark;
    QColor knobFill = dark ? QColor(0xD8, 0xD8, 0xDC) : QColor(Qt::white);
    if (option->state.testFlag(QStyle::State_Sunken) && enabled(option)) knobFill = knobFill.darker(108);
    // A soft shadow drawn before the knob: the same circle, half a pixel larger on each side and
    // 0.75 lower, so only a thin edge remains visible, mostly underneath.
    painter->setBrush(QColor(0, 0, 0, dark ? 90 : 28));
    painter->drawEllipse(knob.translated(0, 0.75).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter->setPen(QPen(dark ? QColor(0, 0, 0, 60) : QColor(0, 0, 0, 40), 1));
    painter->setBrush(knobFill);
    painter->drawEllipse(knob.adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
    if (focused(option)) focusRing(painter, knob.adjusted(-3, -3, 3, 3), side / 2 + 3, shades.focus);
}

// Inner line edits of combo, date and spin boxes: the box draws the face.
bool isInnerEdit(const QWidget* widget) {
    // qobject_cast gives null for a null pointer, so an edit without a parent simply counts as not
    // inner. Only the direct parent is examined: an edit nested deeper inside such a box is
    // treated as a field of its own.
    if (widget == nullptr || qobject_cast<const QLineEdit*>(widget) == nullptr) return false;
    const QWidget* parent = widget->parentWidget();
    return qobject_cast<const QComboBox*>(parent) != nullptr || qobject_cast<const QAbstractSpinBox*>(parent) != nullptr;
}

}  // namespace

ControlShades ControlShades::make(Appearance appearance) {
    const QColor accent = Palette::accent.resolve(appearance);
    if (appearance == Appearance::dark) {
        // Designated initialisers must follow the order in which the members are declared, so a
        // new shade has to be added at the matching place in both sets. Rims, thumbs and tool
        // shades are translucent white here and translucent black in the light set, which lets
        // them adapt to what lies beneath. The popup colours are opaque because menus paint their
        // own window background.
        return ControlShades{
            .fill = QColor(0x37, 0x37, 0x3B),
            .fillHover = QColor(0x3E, 0x3E, 0x43),
            .fillPressed = QColor(0x48, 0x48, 0x4D),
            .field = QColor(0x2B, 0x2B, 0x2F),
            .border = QColor(255, 255, 255, 34),
            .indicatorRim = QColor(255, 255, 255, 105),
            .thumb = QColor(255, 255, 255, 82),
            .thumbActive = QColor(255, 255, 255, 130),
            .toolHover = QColor(255, 255, 255, 20),
            .toolPressed = QColor(255, 255, 255, 36),
            .accent = accent,
            .onAccent = QColor(0x14, 0x14, 0x2E),
            .focus = withAlpha(accent, 0.75),
            .arrow = Palette::secondaryText.resolve(appearance),
            .separator = Palette::hairline.resolve(appearance),
            .popup = QColor(0x2F, 0x2F, 0x33),
            .popupRim = QColor(0x4A, 0x4A, 0x50),
            .popupHighlight = accent,
        };
    }
    return ControlShades{
        .fill = QColor(Qt::white),
        .fillHover = QColor(0xF7, 0xF7, 0xF9),
        .fillPressed = QColor(0xE9, 0xE9, 0xEC),
        .field = QColor(Qt::white),
        .border = QColor(0, 0, 0, 44),
        .indicatorRim = QColor(0, 0, 0, 80),
        .thumb = QColor(0, 0, 0, 82),
        .thumbActive = QColor(0, 0, 0, 130),
        .toolHover = QColor(0, 0, 0, 14),
        .toolPressed = QColor(0, 0, 0, 28),
        .accent = accent,
        .onAccent = QColor(Qt::white),
        .focus = withAlpha(accent, 0.6),
        .arrow = Palette::secondaryText.resolve(appearance),
        .separator = Palette::hairline.resolve(appearance),
        .popup = QColor(Qt::white),
        .popupRim = QColor(0xC9, 0xC9, 0xCE),
        .popupHighlight = accent,
    };
}

// Both sets are built on the first call and then live until the program ends, so the returned
// reference stays valid. They are not rebuilt later: a colour that changed at run time would not
// reach them.
const ControlShades& ControlShades::of(Appearance appearance) {
    static const ControlShades light = make(Appearance::light);
    static const ControlShades dark = make(Appearance::dark);
    return appearance == Appearance::dark ? dark : light;
}

void paintToolButtonFocus(QPainter& painter, const QWidget& button) {
    // For widgets that paint themselves but want the ring the style gives a tool button. It goes
    // through the widget's own style, so PE_FrameFocusRect decides how it looks. That case moves
    // the ring 2 pixels outwards, which leaves it 3 - 2 = 1 pixel inside the widget's edge.
    if (!button.hasFocus()) return;
    QStyleOptionFocusRect option;
    option.initFrom(&button);
    // A tool button's own paint asks for its ring this far inside its edge.
    option.rect = button.rect().adjusted(3, 3, -3, -3);
    button.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &button);
}

void paintFocusRing(QPainter& painter, const QWidget& widget, const QRectF& rect, double cornerRadius) {
    // focusRing() takes half a pixel off the radius it is given. Adding it here makes the ring's
    // path turn with exactly the radius the caller asked for.
    focusRing(&painter, rect, cornerRadius + 0.5, ControlShades::of(Palette::appearanceOf(&widget)).focus);
}

// The thumb takes the share of the groove that one page has of the whole content, and the position
// is spread over what remains. With a groove of 200, a range of 0 to 300 and a page of 100, the
// thumb is 200 * 100 / 400 = 50 long. At position 150 it starts at 75, halfway along the free 150.
// This assumes a minimum length of 50 or less.
QRect scrollThumbRect(const QRect& groove, Qt::Orientation orientation, int minimum, int maximum, int pageStep,
                      int position, bool upsideDown, int minimumLength) {
    const bool horizontal = orientation == Qt::Horizontal;
    const int length = horizontal ? groove.width() : groove.height();
    // Converted to double before subtracting, so a range that spans most of the int values does
    // not overflow.
    const double range = static_cast<double>(maximum) - minimum;
    // With nothing to scroll the thumb is the whole groove. This also keeps the division below
    // away from zero when the page is 0 as well.
    if (range <= 0 || length <= 0) return groove;
    const double page = std::max(0, pageStep);
    int thumb = static_cast<int>(std::lround(length * page / (range + page)));
    // A page of 0 or a very long range would give a thumb too short to grab, so it is raised to
    // the minimum length. The lower limit is itself held to the groove's length, because
    // std::clamp requires its lower bound not to exceed the upper one.
    thumb = std::clamp(thumb, std::min(minimumLength, length), length);
    // The span is the groove less the thumb, so the thumb's far end meets the groove's end at the
    // maximum. It has to use the thumb length after the clamp above, or a lengthened thumb would
    // run past the end.
    const int offset = QStyle::sliderPositionFromValue(minimum, maximum, std::clamp(position, minimum, maximum),
                                                       length - thumb, upsideDown);
    return horizontal ? QRect(groove.x() + offset, groove.y(), thumb, groove.height())
                      : QRect(groove.x(), groove.y() + offset, groove.width(), thumb);
}

// The proxy takes ownership of the Fusion style it is given, so nothing here has to delete it.
ControlStyle::ControlStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ControlStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
        qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QScrollBar*>(widget) || qobject_cast<QSlider*>(widget) ||
        qobject_cast<QTabBar*>(widget))
        widget->setAttribute(Qt::WA_Hover);
}


// These numbers also steer the layout done by the proxied style, because QProxyStyle makes the
// base style ask the proxy for its metrics. Changing one can therefore move parts that this class
// never draws itself.
int ControlStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
        case PM_ScrollBarExtent: return M::scrollBarExtent;
        case PM_ScrollBarSliderMin: return M::scrollThumbMinimum;
        case PM_ScrollView_ScrollBarSpacing: return 0;
        case PM_ScrollView_ScrollBarOverlap: return 0;
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight: return M::indicatorSide;
        case PM_CheckBoxLabelSpacing:
        case PM_RadioButtonLabelSpacing: return 7;
        case PM_FocusFrameHMargin:
            // Item views pad their cells by this plus one: as far in as their headers' titles.
            if (qobject_cast<const QAbstractItemView*>(widget)) return M::headerMargin - 1;
            break;
        case PM_ButtonShiftHorizontal:
        // A pressed button shows its state by shade alone, so its label stays where it is.
        case PM_ButtonShiftVertical: return 0;
        case PM_SliderThickness: return 20;
        case PM_SliderLength:
        // The handle is 18 both along and across the groove, inside a slider 20 thick. slider()
        // draws a knob of up to 16 in it, which leaves room for the shadow.
        case PM_SliderControlThickness: return 18;
        case PM_ComboBoxFrameWidth:
        case PM_SpinBoxFrameWidth: return 1;
        default: break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int ControlStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const {
    switch (hint) {
        case SH_ScrollBar_Transient: return 0;
        case SH_ComboBox_PopupFrameStyle: return QFrame::StyledPanel | QFrame::Plain;
        // A left click on the groove moves the handle straight to that point. With no button
        // assigned to paging, clicks do not step towards it.
        case SH_Slider_AbsoluteSetButtons: return Qt::LeftButton;
        case SH_Slider_PageSetButtons: return Qt::NoButton;
        case SH_Table_GridLineColor:
            // The hint can only return an int, so the colour travels as its packed ARGB value,
            // alpha included.
            return static_cast<int>(shadesOf(option).separator.rgba());
        default: return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QSize ControlStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                     const QWidget* widget) const {
    switch (type) {
        case CT_PushButton: {
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            // A button with an icon and no text gets 6 on each side and no minimum width: an icon
            // 16 wide makes a button 28 wide. Buttons with text are at least 64 wide, so short
            // words do not produce tiny buttons.
            const bool iconOnly = button && button->text.isEmpty() && !button->icon.isNull();
            const int side = iconOnly ? 6 : M::buttonSidePadding;
            int width = size.width() + 2 * side;
            if (button && button->features.testFlag(QStyleOptionButton::HasMenu))
                width += pixelMetric(PM_MenuButtonIndicator, option, widget);
            if (!iconOnly) width = std::max(width, 64);
            return {width, std::max(size.height() + 8, M::controlHeight)};
        }
        case CT_ComboBox: {
            // The inset before the text and a clear gap between the longest choice and the chevron.
            return {size.width() + M::fieldTextInset + 10 + M::arrowColumn, std::max(size.height() + 8, M::controlHeight)};
        }
        case CT_SpinBox: {
            return {size.width() + M::fieldTextInset + M::arrowColumn, std::max(size.height() + 8, M::controlHeight)};
        }
        case CT_HeaderSection: {
            // Room for the wider title inset; the height stays the common one (a row's, at least).
            QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
            const int margin = QProxyStyle::pixelMetric(PM_HeaderMargin, option, widget);
            // The base size already holds the common margin on both sides, so only the difference
            // is added. If the common margin were 4 and the wanted one 10, that would be 2 * 6 =
            // 12. A larger common margin adds nothing.
            return {base.width() + 2 * std::max(0, M::headerMargin - margin), std::max(24, base.height())};
        }
        case CT_LineEdit: {
            const QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
            const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            // A line width of 0 marks an edit without a frame, such as one inside another control.
            // It keeps the common size so that the surrounding box decides its height.
            if (frame == nullptr || frame->lineWidth <= 0) return base;
            // The extra 8 is the 4 on each side that SE_LineEditContents takes off again, so the
            // text keeps the width it asked for.
            return {base.width() + 8, std::max(base.height(), M::controlHeight)};
        }
        default: return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
}

QRect ControlStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                                   const QWidget* widget) const {
    const QRect rect = option->rect;
    switch (control) {
        case CC_ScrollBar: {
            const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
            if (bar == nullptr) break;
            // Worked out from the slider position, which follows the pointer during a drag.
            // Drawing asks for the thumb through this same function, so the painted thumb and the
            // one that reacts to the mouse stay identical.
            const QRect thumb = scrollThumbRect(rect, bar->orientation, bar->minimum, bar->maximum, bar->pageStep,
                                                bar->sliderPosition, bar->upsideDown);
            const bool horizontal = bar->orientation == Qt::Horizontal;
            switch (subControl) {
                case SC_ScrollBarGroove: return rect;
                case SC_ScrollBarSlider: return thumb;
                case SC_ScrollBarAddLine:
                case SC_ScrollBarSubLine:
                case SC_ScrollBarFirst:
                // The bar has no step buttons. Their empty rectangles cannot be hit, and the
                // groove covers the full length.
                case SC_ScrollBarLast: return {};
                case SC_ScrollBarSubPage:
                    // The two page areas fill what the thumb leaves free, without a gap or an
                    // overlap. For a horizontal bar 200 long with its thumb at 75 to 124, this one
                    // is 0 to 74 and the other 125 to 199.
                    return horizontal ? QRect(rect.left(), rect.top(), thumb.left() - rect.left(), rect.height())
                                      : QRect(rect.left(), rect.top(), rect.width(), thumb.top() - rect.top());
                case SC_ScrollBarAddPage:
                    return horizontal ? QRect(thumb.right() + 1, rect.top(), rect.right() - thumb.right(), rect.height())
                                      : QRect(rect.left(), thumb.bottom() + 1, rect.width(), rect.bottom() - thumb.bottom());
                default: return {};
            }
        }
        case CC_ComboBox: {
            const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
            // QRect::right() is the last pixel inside the rectangle, hence the + 1. In a box from
            // 0 to 99 the column starts at 100 minus its width and ends on pixel 99.
            const QRect arrow(rect.right() + 1 - M::arrowColumn, rect.top(), M::arrowColumn, rect.height());
            switch (subControl) {
                case SC_ComboBoxFrame:
                case SC_ComboBoxListBoxPopup: return rect;
                case SC_ComboBoxArrow: return arrow;
                case SC_ComboBoxEditField: {
                    // A closed box insets its text 2 pixels more than an editable one. In both
                    // cases the field ends where the arrow column begins, and it stays 1 pixel
                    // clear of the rim above and below.
                    const int left = (box && box->editable) ? M::fieldTextInset : M::fieldTextInset + 2;
                    return QRect(rect.left() + left, rect.top() + 1, arrow.left() - rect.left() - left, rect.height() - 2);
                }
                default: return {};
            }
        }
        case CC_SpinBox: {
            const auto* box = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
            const bool buttons = box == nullptr || box->buttonSymbols != QAbstractSpinBox::NoButtons;
            // Without step buttons the column has no width, and the edit field below then takes
            // the text inset on its right side too, so the number does not touch the rim.
            const int column = buttons ? M::arrowColumn - 4 : 0;
            const QRect stepper(rect.right() + 1 - column, rect.top() + 1, column, rect.height() - 2);
            switch (subControl) {
                case SC_SpinBoxFrame: return rect;
                case SC_SpinBoxUp: return buttons ? QRect(stepper.left(), stepper.top(), column, stepper.height() / 2) : QRect();
                case SC_SpinBoxDown:
                    // The lower button takes the odd pixel: a stepper 25 high is split into 12 and
                    // 13. The two meet exactly, and the chevrons in drawComplexControl() are
                    // placed from that seam.
                    return buttons ? QRect(stepper.left(), stepper.top() + stepper.height() / 2, column,
                                           stepper.height() - stepper.height() / 2)
                                   : QRect();
                case SC_SpinBoxEditField:
                    return QRect(rect.left() + M::fieldTextInset, rect.top() + 1,
                                 rect.width() - M::fieldTextInset - column - (buttons ? 0 : M::fieldTextInset),
                                 rect.height() - 2);
                default: return {};
            }
        }
        default: break;
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

QRect ControlStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
    if (element == SE_HeaderLabel && option != nullptr) {
        // Titles inset from the section's sides only: a header as low as a row keeps its text whole.
        QRect label = option->rect.adjusted(M::headerMargin, 0, -M::headerMargin, 0);
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (header && header->sortIndicator != QStyleOptionHeader::None) {
            // The arrow's place comes from the proxied style and the title is shortened to suit.
            // The half of the section the arrow stands in decides which end of the title gives
            // way, with 4 pixels between them.
            const QRect arrow = subElementRect(SE_HeaderArrow, option, widget);
            if (arrow.left() > option->rect.center().x()) label.setRight(std::min(label.right(), arrow.left() - 4));
            else label.setLeft(std::max(label.left(), arrow.right() + 4));
        }
        return label;
    }
    if (element == SE_LineEditContents) {
        const QRect base = QProxyStyle::subElementRect(element, option, widget);
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (frame && frame->lineWidth > 0) return base.adjusted(4, 0, -4, 0);
        return base;
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    // Each case below reads the option, so a call without one goes straight to the proxied style.
    if (option == nullptr) return QProxyStyle::drawPrimitive(element, option, painter, widget);
    const ControlShades& shades = shadesOf(option);
    switch (element) {
        case PE_PanelButtonCommand:
        case PE_PanelButtonBevel: {
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            const bool accented = button && button->features.testFlag(QStyleOptionButton::DefaultButton);
            // A flat button has no face at rest and gets one only while it is hovered, pressed or
            // checked.
            if (button && button->features.testFlag(QStyleOptionButton::Flat) && !pressed(option) && !hovered(option))
                return;
            buttonFace(painter, option, shades, accented);
            return;
        }
        case PE_FrameDefaultButton:
        case PE_FrameButtonBevel:
        case PE_IndicatorButtonDropDown:
        // These extra frames and the drop-down part are left empty on purpose. buttonFace()
        // already draws the complete face, and passing them on would lay the common style's lines
        // over it.
        case PE_FrameButtonTool: return;
        case PE_PanelButtonTool: {
            QColor fill = Qt::transparent;
            if (pressed(option)) fill = shades.toolPressed;
            else if (hovered(option)) fill = shades.toolHover;
            if (fill.alpha() > 0) panel(painter, option->rect, M::cornerRadius, fill, Qt::transparent);
            return;
        }
        // The scroll bars are pills over their area: the corner between two of them is nothing of
        // its own (the common style framed it as a box).
        case PE_PanelScrollAreaCorner: return;
        case PE_FrameFocusRect: {
            // Push buttons, fields and marks draw their own ring.
            if (widget == nullptr || qobject_cast<const QPushButton*>(widget) || qobject_cast<const QCheckBox*>(widget) ||
                qobject_cast<const QRadioButton*>(widget))
                return;
            // An item view's current item, which the keys act on (a list's Remove button among
            // them) before anything is selected: the ring inside it, its neighbours touching it.
            if (qobject_cast<const QAbstractItemView*>(widget)) {
                focusRing(painter, QRectF(option->rect), M::cornerRadius - 2, shades.focus);
                return;
            }
            // Drawn 2 pixels outside the rectangle that was asked for, so the ring surrounds the
            // content instead of crossing it. Callers with little room have to pass a smaller
            // rectangle, as paintToolButtonFocus() does.
            focusRing(painter, QRectF(option->rect).adjusted(-2, -2, 2, 2), M::cornerRadius, shades.focus);
            return;
        }
        case PE_PanelLineEdit: {
            const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            if (frame && frame->lineWidth > 0) {
                fieldFace(painter, option, shades);
            } else if (!isInnerEdit(widget)) {
                painter->fillRect(option->rect, option->palette.brush(QPalette::Base));
            }
            return;
        }
        case PE_FrameLineEdit: {
            // Only the rim is drawn, with no fill, so this can follow PE_PanelLineEdit without
            // covering what that drew.
            panel(painter, option->rect, M::cornerRadius, Qt::transparent, shades.border);
            if (focused(option)) focusRing(painter, option->rect, M::cornerRadius, shades.focus);
            return;
        }
        case PE_PanelMenu:
        case PE_FrameMenu: {
            // Popups are top-level windows: square, with an opaque rim so no compositor is needed.
            painter->save();
            // Only the panel fills. The frame can be painted after the menu's items, and a fill at
            // that point would hide them.
            if (element == PE_PanelMenu) painter->fillRect(option->rect, shades.popup);
            painter->setPen(QPen(shades.popupRim, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
            return;
        }
        case PE_Frame: {
            painter->save();
            // The list of a combo box sits in a class private to Qt, which no public header
            // declares, so it has to be recognised by name. It is a popup and gets the opaque rim
            // that menus have.
            const bool comboList = widget != nullptr && widget->inherits("QComboBoxPrivateContainer");
            painter->setPen(QPen(comboList ? shades.popupRim : shades.border, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
            painter->restore();
            return;
        }
        case PE_IndicatorCheckBox:
        case PE_IndicatorItemViewItemCheck: indicator(painter, option, false); return;
        case PE_IndicatorRadioButton: indicator(painter, option, true); return;
        case PE_IndicatorArrowDown:
        case PE_IndicatorArrowUp:
        case PE_IndicatorArrowLeft:
        case PE_IndicatorArrowRight:
        case PE_IndicatorSpinUp:
        case PE_IndicatorSpinDown:
        case PE_IndicatorSpinPlus:
        case PE_IndicatorSpinMinus: {
            Qt::ArrowType direction = Qt::DownArrow;
            // Plus and minus are shown as up and down chevrons, so a spin box looks the same
            // whichever symbols it is set to use.
            if (element == PE_IndicatorArrowUp || element == PE_IndicatorSpinUp || element == PE_IndicatorSpinPlus)
                direction = Qt::UpArrow;
            else if (element == PE_IndicatorArrowLeft) direction = Qt::LeftArrow;
            else if (element == PE_IndicatorArrowRight) direction = Qt::RightArrow;
            // At most 8, and no more than 0.6 of either side: a rectangle of 10 by 10 gives 6. The
            // 0.5 in the next line moves from the centre pixel's corner to its middle.
            const double side = std::min({8.0, option->rect.width() * 0.6, option->rect.height() * 0.6});
            const QRectF box(QPointF(option->rect.center()) + QPointF(0.5 - side / 2, 0.5 - side / 2), QSizeF(side, side));
            // Arrows on buttons follow the button's text colour, so they match its label.
            // Elsewhere they use the quieter arrow shade, faded when disabled.
            const QColor color = widget && qobject_cast<const QAbstractButton*>(widget)
                                     ? option->palette.color(QPalette::ButtonText)
                                     : arrowColor(option, shades);
            chevron(painter, box, direction, color);
            return;
        }
        case PE_IndicatorHeaderArrow: {
            const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
            if (header == nullptr || header->sortIndicator == QStyleOptionHeader::None) return;
            // The factors of 1.0 only turn the int sizes into doubles, as std::min over a list
            // needs one common type.
            const double side = std::min({7.0, option->rect.width() * 1.0, option->rect.height() * 1.0});
            const QRectF box(QPointF(option->rect.center()) + QPointF(0.5 - side / 2, 0.5 - side / 2), QSizeF(side, side));
            chevron(painter, box, header->sortIndicator == QStyleOptionHeader::SortUp ? Qt::UpArrow : Qt::DownArrow,
                    shades.arrow, 1.4);
            return;
        }
        default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ControlStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    if (option == nullptr) return QProxyStyle::drawControl(element, option, painter, widget);
    const ControlShades& shades = shadesOf(option);
    switch (element) {
        case CE_PushButtonBevel: {
            drawPrimitive(PE_PanelButtonCommand, option, painter, widget);
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            if (button && button->features.testFlag(QStyleOptionButton::HasMenu)) {
                const int indicatorWidth = pixelMetric(PM_MenuButtonIndicator, option, widget);
                // Copied as a plain QStyleOption, because the arrow needs only the rectangle,
                // state and palette. The caller's option is const and stays unchanged.
                QStyleOption arrow = *option;
                arrow.rect = QRect(option->rect.right() - indicatorWidth - 6, option->rect.top(), indicatorWidth,
                                   option->rect.height());
                drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
            }
            return;
        }
        case CE_PushButtonLabel: {
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            if (button && button->features.testFlag(QStyleOptionButton::DefaultButton) && enabled(option)) {
                QStyleOptionButton copy = *button;
                // On the accent fill the normal text colour could be hard to read. The condition
                // is the one under which buttonFace() uses that fill, so the two have to change
                // together.
                copy.palette.setColor(QPalette::ButtonText, shades.onAccent);
                QProxyStyle::drawControl(element, &copy, painter, widget);
                return;
            }
            break;
        }
        case CE_MenuItem: {
            // The common item, drawn unselected, over a rounded highlight inset from the rim.
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (item == nullptr) break;
            // Each item repaints its own background before the highlight, since the highlight is
            // inset and would otherwise leave the item's edges unpainted.
            painter->fillRect(item->rect, shades.popup);
            QStyleOptionMenuItem copy = *item;
            copy.palette.setColor(QPalette::Window, shades.popup);
            copy.palette.setColor(QPalette::Base, shades.popup);
            copy.palette.setColor(QPalette::Button, shades.popup);
            if (item->state.testFlag(State_Selected) && enabled(option) &&
                item->menuItemType != QStyleOptionMenuItem::Separator) {
                const QRectF area = QRectF(item->rect).adjusted(M::popupItemInset, 1, -M::popupItemInset, -1);
                panel(painter, area, 4, shades.popupHighlight, Qt::transparent);
                // With the selected flag still set, the common style would draw its own full-width
                // highlight over the rounded one. Clearing it also loses the highlighted text
                // colour, so the three text roles are set by hand in the lines that follow.
                copy.state &= ~State_Selected;
                for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                    copy.palette.setColor(role, shades.onAccent);
            }
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        case CE_Header: {
            // Laid out here: the common style insets the title by the header margin on all four
            // sides, which cuts it in a header as low as a row.
            const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
            if (header == nullptr) break;
            painter->save();
            // Intersecting keeps any clip the view has already set, while stopping the title and
            // the arrow from running into the neighbouring section.
            painter->setClipRect(option->rect, Qt::IntersectClip);
            // The section comes first because it fills the whole rectangle: drawn any later, it
            // would cover the title and the arrow.
            drawControl(CE_HeaderSection, header, painter, widget);
            QStyleOptionHeader label = *header;
            label.rect = subElementRect(SE_HeaderLabel, header, widget);
            // In a section narrower than its two margins, or than the margins and the arrow
            // together, the title's rectangle turns inside out. It is then left undrawn.
            if (label.rect.isValid()) drawControl(CE_HeaderLabel, &label, painter, widget);
            if (header->sortIndicator != QStyleOptionHeader::None) {
                QStyleOptionHeader arrow = *header;
                arrow.rect = subElementRect(SE_HeaderArrow, header, widget);
                drawPrimitive(PE_IndicatorHeaderArrow, &arrow, painter, widget);
            }
            painter->restore();
            return;
        }
        case CE_HeaderSection:
        case CE_HeaderEmptyArea: {
            painter->fillRect(option->rect, option->palette.brush(QPalette::Base));
            // bottom() is the last pixel row inside the section, so the 1-pixel line stays within
            // it and joins up with those of the neighbouring sections.
            painter->fillRect(QRect(option->rect.left(), option->rect.bottom(), option->rect.width(), 1), shades.separator);
            return;
        }
        case CE_TabBarTabShape: {
            const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
            if (tab == nullptr) break;
            QColor fill = Qt::transparent;
            // A selected tab keeps its shade under the pointer, because selection is tested before
            // hover. An idle tab has no face at all.
            if (tab->state.testFlag(State_Selected)) fill = shades.toolPressed;
            else if (hovered(option)) fill = shades.toolHover;
            if (fill.alpha() > 0) panel(painter, QRectF(option->rect).adjusted(2, 2, -2, -2), M::cornerRadius, fill, Qt::transparent);
            // The label drops its dotted frame below; the bar's keyboard focus shows as the ring instead.
            if (focused(option)) focusRing(painter, QRectF(option->rect).adjusted(2, 2, -2, -2), M::cornerRadius, shades.focus);
            return;
        }
        case CE_TabBarTabLabel: {
            const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
            if (tab == nullptr) break;
            // No focus frame and no shift of the selected tab.
            QStyleOptionTab copy = *tab;
            copy.state &= ~State_HasFocus;
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        case CE_Splitter: {
            // Nothing is drawn for the handle, so the space between the panes shows only the
            // background behind it.
            return;
        }
        default: break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ControlStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const {
    if (option == nullptr) return QProxyStyle::drawComplexControl(control, option, painter, widget);
    const ControlShades& shades = shadesOf(option);
    switch (control) {
        case CC_ScrollBar: {
            const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
            if (bar == nullptr) break;
            scrollBar(painter, bar, subControlRect(control, option, SC_ScrollBarSlider, widget));
            return;
        }
        case CC_ComboBox: {
            const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
            if (box == nullptr) break;
            // An editable box looks like a text field whether or not it asks for a frame. A closed
            // one gets the button face only with its frame on, so a frameless one shows just its
            // text and chevron.
            if (box->editable) fieldFace(painter, option, shades);
            else if (box->frame) buttonFace(painter, option, shades, false);
            const QRect arrow = subControlRect(control, option, SC_ComboBoxArrow, widget);
            const double side = 8;
            chevron(painter, QRectF(arrow.center().x() - side / 2 - 1, arrow.center().y() + 1 - side / 2, side, side),
                    Qt::DownArrow, arrowColor(option, shades));
            return;
        }
        case CC_SpinBox: {
            const auto* box = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
            if (box == nullptr) break;
            if (box->frame) fieldFace(painter, option, shades);
            // Leaves before the chevrons, since the button rectangles are empty in this mode and
            // the marks would land at meaningless places.
            if (box->buttonSymbols == QAbstractSpinBox::NoButtons) return;
            const QColor color = arrowColor(option, shades);
            const QRect up = subControlRect(control, option, SC_SpinBoxUp, widget);
            const QRect down = subControlRect(control, option, SC_SpinBoxDown, widget);
            const double side = 7;
            const auto tone = [&](QAbstractSpinBox::StepEnabledFlag flag, SubControl part) {
                // Each half is judged separately: at its maximum a spin box fades the upper
                // chevron to 0.4 of its alpha while the lower one keeps its full strength. The
                // accent shows only on the half being held down.
                QColor shade = box->stepEnabled.testFlag(flag) ? color : withAlpha(color, color.alphaF() * 0.4);
                if (box->activeSubControls == part && box->state.testFlag(State_Sunken)) shade = shades.accent;
                return shade;
            };
            // Both chevrons are placed from the seam between the halves and not centred in them.
            // Their centres come out 3 pixels above and 3 below it, so they stay close together
            // however tall the box is.
            chevron(painter, QRectF(up.center().x() - side / 2, up.bottom() - side / 2 - 2, side, side), Qt::UpArrow,
                    tone(QAbstractSpinBox::StepUpEnabled, SC_SpinBoxUp), 1.4);
            chevron(painter, QRectF(down.center().x() - side / 2, down.top() - side / 2 + 3, side, side), Qt::DownArrow,
                    tone(QAbstractSpinBox::StepDownEnabled, SC_SpinBoxDown), 1.4);
            return;
        }
        case CC_Slider: {
            const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
            if (bar == nullptr) break;
            // Slider geometry is left to the proxied style, and subControlRect() passes it on too.
            // The groove and handle painted here are therefore the ones the mouse works with.
            slider(painter, bar, QProxyStyle::subControlRect(control, option, SC_SliderGroove, widget),
                   QProxyStyle::subControlRect(control, option, SC_SliderHandle, widget));
            return;
        }
        default: break;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

}  // namespace quendar::app
