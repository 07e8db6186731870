#include "Components/ScreenHost.h"

#include <QResizeEvent>
#include <QVBoxLayout>

#include <map>

#include "Components/LoadIndicators.h"
#include "Components/ScreenPage.h"
#include "Components/ShownAnew.h"
#include "Loading/ScreenStore.h"
#include "Model/AppModel.h"

namespace quendar::app {

namespace ScreenViews {
namespace {

std::map<Screen, Factory>& screenFactories() {
    static std::map<Screen, Factory> registered;
    return registered;
}

}  // namespace

void add(Screen screen, Factory factory) { screenFactories()[screen] = std::move(factory); }

bool has(Screen screen) { return screenFactories().contains(screen); }

QWidget* make(Screen screen, AppModel& model, QWidget* parent) {
    const auto found = screenFactories().find(screen);
    if (found != screenFactories().end() && found->second)
        if (QWidget* view = found->second(model, parent)) return view;
    auto* page = new ScreenPage(screen, new QWidget, nullptr, parent);
    return page;
}

}  // namespace ScreenViews

ScreenHost::ScreenHost(AppModel& model, Screen screen, QWidget* parent)
    : QWidget(parent), model_(model), screen_(screen) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bar_ = new RefreshBar(model_.scheduler(), this);
    buildView();
    followLoader();

    connect(&model_, &AppModel::filterChanged, this, &ScreenHost::scheduleLoad);
    connect(&model_, &AppModel::searchChanged, this, [this] {
        if (screen_ == Screen::sessions) scheduleLoad();
    });
}

ScreenHost::~ScreenHost() {
    if (isVisible()) model_.setIsWindowShowingScreens(false);
}

void ScreenHost::setScreen(Screen screen) {
    if (screen == screen_) return;
    screen_ = screen;
    buildView();
    followLoader();
    scheduleLoad();
}

void ScreenHost::buildView() {
    // A screen's view is built once and kept: coming back to a screen only shows it again, so a
    // switch to a loaded screen costs one paint rather than building the view anew.
    if (view_ != nullptr) view_->hide();
    QWidget*& kept = views_[screen_];
    const bool enteredAgain = kept != nullptr;
    if (kept == nullptr) {
        kept = ScreenViews::make(screen_, model_, this);
        layout()->addWidget(kept);
    }
    view_ = kept;
    // What a screen holds only while on screen starts again, as in a view built anew, before it
    // shows.
    if (enteredAgain) ShownAnew::announce(view_);
    view_->setVisible(true);
    bar_->raise();
}

void ScreenHost::followLoader() {
    disconnect(loadingConnection_);
    disconnect(valueConnection_);
    loader_ = &model_.screens().status(screen_);
    loadingConnection_ = connect(loader_, &ScreenLoaderBase::isLoadingChanged, this, &ScreenHost::updateBar);
    valueConnection_ = connect(loader_, &ScreenLoaderBase::valueChanged, this, &ScreenHost::updateBar);
    // Another screen's bar starts hidden.
    bar_->setActive(false);
    updateBar();
}

void ScreenHost::updateBar() {
    // A first load shows the skeleton instead; only a refresh of a value on screen shows the bar.
    bar_->setActive(loader_->isLoading() && loader_->hasValue());
}

void ScreenHost::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window opened again (not restored from a minimised state): its screen is entered anew.
    if (closedSinceShown_ && !event->spontaneous()) ShownAnew::announce(view_);
    closedSinceShown_ = false;
    model_.setIsWindowShowingScreens(true);
    scheduleLoad();
}

void ScreenHost::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) closedSinceShown_ = true;
    model_.setIsWindowShowingScreens(false);
    shownRequest_.reset();
}

void ScreenHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    bar_->setGeometry(0, 0, event->size().width(), RefreshBar::barHeight);
}

void ScreenHost::scheduleLoad() {
    // Changes made in one pass (a screen and its filter) give one load, after that pass.
    if (loadPending_) return;
    loadPending_ = true;
    QMetaObject::invokeMethod(this, &ScreenHost::loadIfChanged, Qt::QueuedConnection);
}

void ScreenHost::loadIfChanged() {
    loadPending_ = false;
    if (!isVisible()) return;
    const ScreenRequest request {screen_, model_.loadKey(screen_)};
    if (shownRequest_ == request) return;
    shownRequest_ = request;
    // show() picks navigation or filter itself; the fetching runs in the loader's own tasks.
    model_.show(screen_);
}

}  // namespace quendar::app
