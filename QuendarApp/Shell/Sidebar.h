#pragma once
// The main window's left column: the ten screens in three groups (the first without a header,
// then "Usage" and "Spend"), exactly one of them selected, and below the last group a footer that
// says where the figures come from. A click on a row, or the arrow keys, choose a screen; the
// selection follows the model's screen whoever changes it.

#include <QAbstractButton>
#include <QScrollArea>

#include <optional>
#include <vector>

#include "Loading/Screen.h"

namespace quendar::app {

class AppModel;
class SymbolView;
class TextLine;

struct SidebarGroup {
    std::optional<QString> header;
    std::vector<Screen> screens;
};

class SidebarRow final : public QAbstractButton {
    Q_OBJECT

public:
    SidebarRow(Screen screen, QWidget* parent = nullptr);

    Screen screen() const { return screen_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    // The list has the keyboard focus: the selected row wears the focus ring.
    void setKeyboardFocus(bool focused);
    // The summary, then " (Ctrl+<digit>)".
    static QString helpText(Screen screen);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Screen screen_;
    bool selected_ = false;
    bool hovered_ = false;
    bool keyboardFocus_ = false;
};

class Sidebar final : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 196;
    static constexpr int idealWidth = 214;
    static constexpr int maximumWidth = 280;

    static const std::vector<SidebarGroup>& groups();
    // The footer's symbol and two lines for demo data or the user's own.
    struct Footer {
        QString symbol;
        QString title;
        QString detail;
        friend bool operator==(const Footer&, const Footer&) = default;
    };
    static Footer footer(bool isDemo);

    explicit Sidebar(AppModel& model, QWidget* parent = nullptr);

    SidebarRow* row(Screen screen) const;
    QSize sizeHint() const override { return {idealWidth, 400}; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void followSelection();
    void followDemo();

    AppModel& model_;
    std::vector<SidebarRow*> rows_;
    SymbolView* footerSymbol_ = nullptr;
    TextLine* footerTitle_ = nullptr;
    TextLine* footerDetail_ = nullptr;
};

}  // namespace quendar::app
