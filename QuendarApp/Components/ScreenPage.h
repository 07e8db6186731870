#pragma once
// The common page of every screen: a vertically scrolling column on the canvas colour, at most
// 1180 points wide and centred in a wider window, holding an optional accessory row (its view at
// the trailing edge) above the screen's content. Content whose vertical policy expands (an empty
// or error state) fills the visible height, so it can centre itself there.

#include <QScrollArea>

#include "Loading/Screen.h"

namespace quendar::app {

class ScreenPage final : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int maximumColumnWidth = 1180;
    static constexpr int sideMargin = 28;
    static constexpr int topMargin = 20;
    static constexpr int bottomMargin = 28;
    static constexpr int spacing = 16;

    // Takes ownership of `content` and `accessory`; without an accessory there is no accessory row.
    ScreenPage(Screen screen, QWidget* content, QWidget* accessory = nullptr, QWidget* parent = nullptr);

    Screen screen() const { return screen_; }
    // The padded column that holds the accessory row and the content.
    QWidget* column() const { return column_; }
    QWidget* content() const { return content_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followContentPolicy();

    Screen screen_;
    QWidget* column_;
    QWidget* content_;
};

}  // namespace quendar::app
