#pragma once
// What the main window's detail area shows for the selected screen: the screen's view, the refresh
// bar over its top edge while a value on screen is refreshed, and the screen's load, asked for
// when the host appears and once per change of screen or load key. While shown it tells the model
// that the window shows screens, so data changes reload the shown screen.
//
// Screen views come from factories that each screen registers in ScreenViews; an unregistered
// screen shows an empty page.

#include <QWidget>

#include "Loading/LoadKey.h"

#include <functional>
#include <map>
#include <optional>

namespace quendar::app {

class AppModel;
class RefreshBar;
class ScreenLoaderBase;

namespace ScreenViews {

// Builds a screen's view over the model, as a child of `parent`.
using Factory = std::function<QWidget*(AppModel& model, QWidget* parent)>;

// Replaces the screen's factory. Called once per screen by the shell before the window shows.
void add(Screen screen, Factory factory);
bool has(Screen screen);
QWidget* make(Screen screen, AppModel& model, QWidget* parent);

}  // namespace ScreenViews

class ScreenHost final : public QWidget {
    Q_OBJECT

public:
    ScreenHost(AppModel& model, Screen screen, QWidget* parent = nullptr);
    ~ScreenHost() override;

    Screen screen() const { return screen_; }
    // Replaces the screen's view and loads the new screen; the window still shows screens.
    void setScreen(Screen screen);

    QWidget* screenView() const { return view_; }
    RefreshBar* refreshBar() const { return bar_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildView();
    void followLoader();
    void updateBar();
    void scheduleLoad();
    void loadIfChanged();

    AppModel& model_;
    Screen screen_;
    QWidget* view_ = nullptr;
    std::map<Screen, QWidget*> views_;  // every view built so far, children of the host
    RefreshBar* bar_ = nullptr;
    ScreenLoaderBase* loader_ = nullptr;
    QMetaObject::Connection loadingConnection_;
    QMetaObject::Connection valueConnection_;
    bool loadPending_ = false;
    bool closedSinceShown_ = false;  // hidden by a close rather than a minimise
    // The request of the last show; none while hidden, so appearing again always loads.
    std::optional<ScreenRequest> shownRequest_;
};

}  // namespace quendar::app
