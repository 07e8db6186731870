#pragma once
// A popover: a frame that opens beside a widget, above everything, and closes on a click outside.

#include <QFrame>

namespace quendar::app {

class Popover : public QFrame {
    Q_OBJECT

public:
    explicit Popover(QWidget* parent = nullptr);

    // Opens with its arrow edge on the anchor's top (above it), or below when there is no room.
    void openAbove(QWidget* anchor);
    // True for a short while after closing, so the click that closed it does not open it again.
    bool justClosed() const;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qint64 closedAt_ = 0;
};

}  // namespace quendar::app
