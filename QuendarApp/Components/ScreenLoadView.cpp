#include "Components/ScreenLoadView.h"

#include <QVBoxLayout>

#include "Components/LoadIndicators.h"
#include "Components/ScreenSkeleton.h"
#include "Components/ShownAnew.h"
#include "Components/StateViews.h"
#include "Components/WhenShown.h"
#include "Model/AppModel.h"

namespace quendar::app {
namespace {

// A page that is replaced may be the one whose button is being clicked: it goes once that is over.
void retire(QWidget* page) {
    if (page == nullptr) return;
    page->hide();
    page->deleteLater();
}

}  // namespace

ScreenLoadView::ScreenLoadView(AppModel& model, Screen screen, ScreenLoaderBase& loader, ErasedParts parts,
                               QWidget* parent)
    : QWidget(parent),
      model_(model),
      screen_(screen),
      loader_(loader),
      parts_(std::move(parts)),
      empty_(parts_.empty),
      content_(parts_.content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* page : {content_, empty_}) {
        if (page == nullptr) continue;
        page->setVisible(false);
        layout->addWidget(page);
    }
    connect(&loader_, &ScreenLoaderBase::valueChanged, this, &ScreenLoadView::refresh);
    connect(&loader_, &ScreenLoaderBase::valueKeyChanged, this, &ScreenLoadView::refresh);
    connect(&loader_, &ScreenLoaderBase::failureChanged, this, &ScreenLoadView::refresh);
    // A kept screen that is hidden follows the filter when it shows again.
    const auto followed = whenShown(this, [this] { refresh(); });
    connect(&model_, &AppModel::filterChanged, this, followed);
    if (screen_ == Screen::sessions) connect(&model_, &AppModel::searchChanged, this, followed);
    state_ = State::content;  // so the first refresh makes a fresh placeholder when nothing shows
    refresh();
}

void ScreenLoadView::refresh() {
    const LoadDisplay<void> display = loader_.erasedDisplay(model_.loadKey(screen_));
    switch (display.kind) {
        case LoadDisplayKind::failed:
            if (error_ == nullptr || errorMessage_ != display.failure) {
                retire(error_);
                errorMessage_ = display.failure;
                error_ = new ErrorStateView(display.failure, [this] { model_.show(screen_, LoadTrigger::retry); }, this);
                layout()->addWidget(error_);
            }
            state_ = State::failed;
            showOnly(error_);
            return;
        case LoadDisplayKind::loaded: {
            if (display.value != handed_) {
                handed_ = display.value;
                if (parts_.update) parts_.update(handed_.get());
            }
            const bool isEmpty = parts_.isEmpty && parts_.isEmpty(handed_.get());
            const State before = state_;
            state_ = isEmpty ? State::empty : State::content;
            // Content back after another page is content built anew.
            if (state_ == State::content && before != State::content && contentShown_) ShownAnew::announce(content_);
            if (state_ == State::content) contentShown_ = true;
            showOnly(isEmpty ? empty_ : content_);
            return;
        }
        case LoadDisplayKind::placeholder:
            // Coming back to the placeholder starts its delay afresh.
            if (state_ != State::placeholder || placeholder_ == nullptr) {
                retire(placeholder_);
                const std::string_view name = toString(screen_);
                placeholder_ = new DelayedAppearance(
                    model_.scheduler(), kLoadIndicatorDelay,
                    new ScreenSkeleton(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))), this);
                layout()->addWidget(placeholder_);
            }
            state_ = State::placeholder;
            showOnly(placeholder_);
            return;
    }
}

void ScreenLoadView::showOnly(QWidget* page) {
    for (QWidget* candidate : {static_cast<QWidget*>(placeholder_), static_cast<QWidget*>(error_), empty_, content_})
        if (candidate != nullptr && candidate != page) candidate->setVisible(false);
    if (page != nullptr) page->setVisible(true);
    // An empty or error state takes the page's whole height and centres in it.
    const bool fills = page != nullptr && (page->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag) != 0;
    setSizePolicy(QSizePolicy::Preferred, fills ? QSizePolicy::Expanding : QSizePolicy::Preferred);
}

}  // namespace quendar::app
