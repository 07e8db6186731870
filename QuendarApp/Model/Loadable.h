#pragma once
// One value a view loads by itself (the filters panel's facets, a session's detail, a tool's
// users), outside the screen loaders: its phase, whether a refresh runs behind a shown value, and
// the key of the shown value. Asking again for the shown key costs nothing, and only the newest
// request may change the state; older results are dropped when they arrive.

#include <QObject>

#include "Model/ProviderCall.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <typeinfo>
#include <utility>
#include <variant>

namespace quendar::app {

// A key of any type with an equality: keys of different types are never equal.
class LoadableKey {
public:
    template <typename Key>
        requires(!std::is_same_v<std::decay_t<Key>, LoadableKey>)
    LoadableKey(Key key) : box_(std::make_shared<Box<std::decay_t<Key>>>(std::move(key))) {}

    friend bool operator==(const LoadableKey& a, const LoadableKey& b) { return a.box_->equals(*b.box_); }

private:
    struct BoxBase {
        virtual ~BoxBase() = default;
        virtual bool equals(const BoxBase& other) const = 0;
    };
    template <typename Key>
    struct Box final : BoxBase {
        explicit Box(Key key) : key(std::move(key)) {}
        bool equals(const BoxBase& other) const override {
            const auto* same = dynamic_cast<const Box*>(&other);
            return same != nullptr && same->key == key;
        }
        Key key;
    };
    std::shared_ptr<const BoxBase> box_;
};

// The signals and the untyped state; Loadable<Value> adds the phase.
class LoadableBase : public QObject {
    Q_OBJECT

public:
    bool isRefreshing() const { return isRefreshing_; }
    // Announces only a change.
    void setIsRefreshing(bool refreshing);

signals:
    // Every write of the phase, even of an equal one.
    void phaseChanged();
    void isRefreshingChanged();

protected:
    explicit LoadableBase(QObject* parent) : QObject(parent) {}

    std::optional<LoadableKey> loadedKey_;  // the key of the loaded value; none after a failure
    int64_t generation_ = 0;                // counts load calls; only the newest may write

private:
    bool isRefreshing_ = false;
};

template <typename Value>
class Loadable final : public LoadableBase {
public:
    struct Loaded {
        Value value;
    };
    struct Failed {
        std::string message;
    };
    struct Idle {};
    struct Loading {};
    using Phase = std::variant<Loaded, Failed, Idle, Loading>;
    // Blocking; runs on the thread pool and should stop soon after its token is stopped.
    using Operation = std::function<Value(std::stop_token)>;

    explicit Loadable(QObject* parent = nullptr) : LoadableBase(parent) {}
    // A load still running ends here as cancelled, while its continuation may still reach this.
    ~Loadable() override { endWaitsOf(this); }

    const Phase& phase() const { return phase_; }
    void setPhase(Phase phase) {
        phase_ = std::move(phase);
        emit phaseChanged();
    }
    // The loaded value; nullptr in every other phase.
    const Value* value() const {
        const Loaded* loaded = std::get_if<Loaded>(&phase_);
        return loaded ? &loaded->value : nullptr;
    }

    // Loads the value for `key` unless it is already shown and `force` is false. A shown value
    // stays visible (isRefreshing) while another loads. `token` is the caller's: once it is
    // stopped, the operation's token stops too and a late value is dropped. The future ends when
    // this call's outcome has been applied or dropped.
    QFuture<void> load(LoadableKey key, bool force, Operation operation, std::stop_token token = {}) {
        const int64_t generation = ++generation_;
        const bool shown = std::holds_alternative<Loaded>(phase_);
        if (!force && shown && loadedKey_ == key) {
            setIsRefreshing(false);
            return readyFuture();
        }
        if (!shown) {
            setPhase(Loading{});
        } else {
            setIsRefreshing(true);
        }
        auto run = [operation = std::move(operation)](std::stop_token stop) { return operation(stop); };
        return ask(this, token, {}, std::move(run)).then(this, [this, generation, key, token](Answer<Value> answer) {
            const bool newest = generation == generation_;
            if (answer.value) {
                if (!newest || token.stop_requested()) return;
                loadedKey_ = key;
                setPhase(Loaded{std::move(*answer.value)});
                setIsRefreshing(false);
            } else if (!answer.error) {  // cancelled: nothing is a failure
                if (newest) setIsRefreshing(false);
            } else if (newest) {
                loadedKey_.reset();
                setPhase(Failed{failureMessage(answer.error)});
                setIsRefreshing(false);
            }
        });
    }

private:
    Phase phase_ {Idle{}};
};

}  // namespace quendar::app
