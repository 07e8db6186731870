#pragma once
// The settings window: one tab per settings pane (General, Data, Pricing, Budgets & Alerts,
// About), opening on General each time it is made. The panes come from factories their own
// parts register; a pane without one shows an empty page.

#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QTabBar;

namespace quendar::app {

class AppModel;

enum class SettingsPane { general, data, pricing, budgets, about };

inline constexpr std::array<SettingsPane, 5> kAllSettingsPanes = {
    SettingsPane::general, SettingsPane::data, SettingsPane::pricing, SettingsPane::budgets, SettingsPane::about};

namespace SettingsPanes {

// "general", "data", "pricing", "budgets", "about".
std::string_view toString(SettingsPane pane);
// Exact, case-sensitive.
std::optional<SettingsPane> parse(std::string_view text);
// "General", "Data", "Pricing", "Budgets & Alerts", "About".
QString label(SettingsPane pane);
QString symbol(SettingsPane pane);

// Builds a pane's view over the model, as a child of `parent`.
using Factory = std::function<QWidget*(AppModel& model, QWidget* parent)>;
void add(SettingsPane pane, Factory factory);
bool has(SettingsPane pane);
// The pane's view, freshly made (an empty page without a factory).
QWidget* make(SettingsPane pane, AppModel& model, QWidget* parent);

}  // namespace SettingsPanes

// The tabs, centred above the chosen pane.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 620;

    explicit SettingsView(AppModel& model, QWidget* parent = nullptr);

    SettingsPane selection() const;
    void select(SettingsPane pane);
    QTabBar* tabBar() const { return tabs_; }
    QWidget* pane(SettingsPane pane) const;

    // As tall as the shown pane wants at this width, within the screen's free height.
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void showPane(int index);

    QTabBar* tabs_;
    // Only the chosen pane is shown, so the layout, and the window with it, takes its height.
    std::vector<QWidget*> panes_;
    int shown_ = 0;
};

// The top-level window around the view; it is deleted when closed. Quit and Close Window act in
// it whether or not the main window, whose menu holds them, shows.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsWindow(AppModel& model, QWidget* parent = nullptr);

    SettingsView* view() const { return view_; }

    // Where a window of `size` goes the first time it opens: centred over `over` (the main
    // window, or the screen's free area when that is hidden) and kept within `available`, so the
    // desktop does not put it where its bottom runs off the screen.
    static QPoint centredOver(const QSize& size, const QRect& over, const QRect& available);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SettingsView* view_;
};

}  // namespace quendar::app
