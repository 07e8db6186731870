#pragma once
// Small borderless controls shared by panels, settings panes and the toolbar: a link-styled text
// button, a 1-point hairline divider, the toolbar's symbol-and-title button, and a symbol as an
// icon for Qt's own views.

#include <QAbstractButton>
#include <QIcon>
#include <QToolButton>
#include <QWidget>

#include "Style/Palette.h"

namespace quendar::app {

// A symbol as an icon `side` points square, drawn afresh at the pixel ratio of each request.
QIcon symbolIcon(const QString& name, int side, const QColor& color);

// A toolbar control: a symbol and its title, with the same padding on both sides and one gap
// between them, so every control sits as far from its neighbours as the next. The symbol is drawn
// at the device's pixel ratio; a soft fill marks the pointer on it; all of it is tertiary while
// disabled.
class ToolbarButton : public QToolButton {
    Q_OBJECT

public:
    static constexpr int padding = 8;
    static constexpr int symbolGap = 5;

    ToolbarButton(const QString& title, const QString& symbol, int symbolSide, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol, Ink tone = Ink(Palette::primaryText));
    QString symbol() const { return symbol_; }
    Ink symbolTone() const { return tone_; }
    // Where the symbol is drawn (its square), for the layout's and the tests' sake.
    QRectF symbolRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Whether the pointer is over the button now. A menu that pops up from the button takes the
    // pointer's leave event with it, so the button's own "under the mouse" flag can stay set.
    bool pointerInside() const;

    QString symbol_;
    int side_;
    Ink tone_;
    bool lit_ = false;  // as last painted
};

// Text in the accent colour (tertiary while disabled), no frame; the caption font unless set.
class TextLinkButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit TextLinkButton(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A hairline across (horizontal) or down (vertical) its parent.
class HairlineDivider : public QWidget {
    Q_OBJECT

public:
    explicit HairlineDivider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation orientation_;
};

}  // namespace quendar::app
