#pragma once
// Turns a screen's loader into what the screen shows for its current key: the skeleton (held back
// 0.15 s) while nothing can be shown, the failure with "Try again", the screen's empty state, or
// its content. Content and empty views are made once by the screen; a new value is handed to the
// content, and the emptiness test runs on every change.

#include <QWidget>

#include "Loading/ScreenLoader.h"

#include <functional>

namespace quendar::app {

class AppModel;
class DelayedAppearance;
class ErrorStateView;

class ScreenLoadView final : public QWidget {
    Q_OBJECT

public:
    template <typename Value>
    struct Parts {
        QWidget* content = nullptr;                // required; owned by the view
        std::function<void(const Value&)> update;  // hands a newly published value to the content
        std::function<bool(const Value&)> isEmpty;  // none: never empty
        QWidget* empty = nullptr;                  // none: nothing is shown for an empty value
    };

    enum class State { placeholder, failed, empty, content };

    template <typename Value>
    ScreenLoadView(AppModel& model, Screen screen, ScreenLoader<Value>& loader, Parts<Value> parts,
                   QWidget* parent = nullptr)
        : ScreenLoadView(model, screen, loader, erase(std::move(parts)), parent) {}

    Screen screen() const { return screen_; }
    State state() const { return state_; }
    // The pages as they stand (for tests and the capture modes).
    DelayedAppearance* placeholderView() const { return placeholder_; }
    ErrorStateView* errorView() const { return error_; }
    QWidget* emptyView() const { return empty_; }
    QWidget* contentView() const { return content_; }

private:
    struct ErasedParts {
        QWidget* content = nullptr;
        std::function<void(const void*)> update;
        std::function<bool(const void*)> isEmpty;
        QWidget* empty = nullptr;
    };

    template <typename Value>
    static ErasedParts erase(Parts<Value> parts) {
        ErasedParts erased;
        erased.content = parts.content;
        erased.empty = parts.empty;
        if (parts.update)
            erased.update = [update = std::move(parts.update)](const void* value) {
                update(*static_cast<const Value*>(value));
            };
        if (parts.isEmpty)
            erased.isEmpty = [isEmpty = std::move(parts.isEmpty)](const void* value) {
                return isEmpty(*static_cast<const Value*>(value));
            };
        return erased;
    }

    ScreenLoadView(AppModel& model, Screen screen, ScreenLoaderBase& loader, ErasedParts parts, QWidget* parent);

    void refresh();
    void showOnly(QWidget* page);

    AppModel& model_;
    Screen screen_;
    ScreenLoaderBase& loader_;
    ErasedParts parts_;
    State state_ = State::placeholder;
    ScreenLoaderBase::ErasedValue handed_;  // the value the content was last given
    bool contentShown_ = false;
    DelayedAppearance* placeholder_ = nullptr;
    ErrorStateView* error_ = nullptr;
    QString errorMessage_;
    QWidget* empty_ = nullptr;
    QWidget* content_ = nullptr;
};

}  // namespace quendar::app
