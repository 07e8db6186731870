#pragma once
// Small borderless controls shared by panels and settings panes: a link-styled text button, a
// 1-point hairline divider, and a symbol as an icon for Qt's own buttons.

#include <QAbstractButton>
#include <QIcon>
#include <QWidget>

#include "Style/Palette.h"

namespace quendar::app {

// A symbol as an icon `side` points square, drawn for a device pixel ratio of 2.
QIcon symbolIcon(const QString& name, int side, const QColor& color);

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
