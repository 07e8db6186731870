#pragma once
// The tray popup's content, 340 points wide: today against a typical day, the current five-hour
// window with its burn rate, the last 14 days, the budgets, then four actions (open the window,
// scan now, settings, quit). It shows what the model holds and starts no load of its own.

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

#include "Data/MenuBarRecords.h"

class QVBoxLayout;

namespace quendar::app {

class AppModel;

// One action row: symbol, title and the shortcut's text, highlighted while hovered or pressed.
class MenuActionRow final : public QAbstractButton {
    Q_OBJECT

public:
    MenuActionRow(const QString& title, const QString& symbol, const QString& shortcutText, QWidget* parent = nullptr);

    QString shortcutText() const { return shortcutText_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString symbol_;
    QString shortcutText_;
    bool hovered_ = false;
};

class MenuBarPopover final : public QWidget {
    Q_OBJECT

public:
    static constexpr int popoverWidth = 340;

    struct Actions {
        std::function<void()> openWindow;
        std::function<void()> openSettings;
        std::function<void()> quit;
    };

    MenuBarPopover(AppModel& model, Actions actions, QWidget* parent = nullptr);

    MenuActionRow* openRow() const { return open_; }
    MenuActionRow* scanRow() const { return scan_; }
    MenuActionRow* settingsRow() const { return settings_; }
    MenuActionRow* quitRow() const { return quit_; }
    // The state's content (everything above the actions).
    QWidget* content() const { return content_; }

private:
    void rebuild();
    void followScan();
    QWidget* ready(const MenuBarData& data);

    // What the content was last built from; a scan's progress alone changes none of it.
    struct Shown {
        MenuBarState state;
        QString scanText;
        bool scanning = false;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    AppModel& model_;
    Actions actions_;
    std::optional<Shown> shown_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    MenuActionRow* open_;
    MenuActionRow* scan_;
    MenuActionRow* settings_;
    MenuActionRow* quit_;
};

}  // namespace quendar::app
