#pragma once
// The loader of one screen's value. It remembers the request the screen wants, runs at most one
// fetch at a time off the GUI thread, keeps the last few values by key and data version, shows a
// cached value at once, remembers a failed key so it is not fetched in a loop, and paces refreshes
// after data changes by how long the last new value took to draw. Views read four observed
// properties (value, valueKey, failure, isLoading), each with a change signal.
//
// ScreenLoaderBase holds the whole cycle over type-erased values and is what the shell sees of any
// loader; ScreenLoader<Value> adds the typed value, request and display. Lives on the GUI thread.

#include <QFuture>
#include <QObject>
#include <QString>

#include "Loading/LoadKey.h"
#include "Support/GuiTask.h"
#include "Support/Scheduler.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace quendar::app {

class TraceSink;

enum class LoadDisplayKind { failed, loaded, placeholder };

// What a view draws for a key: the failure text, a value (possibly another key's, while the new
// key loads), or nothing yet.
template <typename Value>
struct LoadDisplay {
    LoadDisplayKind kind = LoadDisplayKind::placeholder;
    QString failure;                     // when failed
    std::shared_ptr<const Value> value;  // when loaded
    // What the loader's preparation made of the value on the pool; null when none.
    std::shared_ptr<const void> prepared;
};

class ScreenLoaderBase : public QObject {
    Q_OBJECT

public:
    using Duration = Scheduler::Duration;
    using Instant = Scheduler::Instant;
    using ErasedValue = std::shared_ptr<const void>;
    // Blocking; runs on a pool thread; throws core::OperationCancelled once its token is stopped.
    using ErasedFetch = std::function<ErasedValue(std::stop_token)>;
    // Runs on the pool right after a fetch, given its value; holds copies only, never a view.
    using ErasedPrepare = std::function<ErasedValue(const ErasedValue&)>;

    static constexpr Duration kLongestRefreshDelay = std::chrono::seconds(10);

    // A cache limit below 1 is taken as 1.
    ScreenLoaderBase(std::string name, Duration minimumRefreshInterval, int cacheLimit, Scheduler& scheduler,
                     QObject* parent = nullptr);
    // Stops the fetch in flight and the waiting refresh; their outcomes reach nobody.
    ~ScreenLoaderBase() override;

    // What the shell sees of any loader.
    bool isLoading() const { return isLoading_; }
    bool hasValue() const { return value_ != nullptr; }
    // A value is shown and it answers `key`.
    bool shows(const LoadKey& key) const;
    // Finishes once no fetch is in flight and no refresh waits; hurries and cancels nothing.
    QFuture<void> settle();
    // Finishes once the fetch in flight now has ended (at once without one); a refresh waiting
    // for its moment and the fetches after it are not waited for.
    QFuture<void> fetchEnded() const;
    // Cancels all work and forgets everything loaded; the counters go on. A fetch that was running
    // ends unseen, so a switched provider's figures never reach the emptied loader.
    void reset();
    // Forgets the cached values of other keys than the one shown and the one wanted; what is
    // shown stays, and a forgotten key is fetched again when next asked.
    void keepShownOnly();

    const std::optional<LoadKey>& valueKey() const { return valueKey_; }
    const std::optional<QString>& failure() const { return failure_; }
    LoadDisplay<void> erasedDisplay(const LoadKey& key) const;
    const ErasedValue& erasedValue() const { return value_; }

    const std::string& name() const { return name_; }
    Duration minimumRefreshInterval() const { return minimumRefreshInterval_; }
    int cacheLimit() const { return cacheLimit_; }
    // The data version of the shown value; -1 while none is shown.
    std::int64_t valueVersion() const { return valueVersion_; }
    // The number of the latest fetch start; never reused, also across resets.
    std::int64_t generation() const { return generation_; }
    std::int64_t fetchCount() const { return fetchCount_; }
    // Fetch outcomes handed back to the loader (current, late or cancelled alike).
    std::int64_t finishCount() const { return finishCount_; }
    Duration drawingTime() const { return drawingTime_; }
    // A data-change refresh is waiting for its moment.
    bool isRefreshWaiting() const { return !trailing_.isNull(); }
    // The cached keys, the one stored longest ago first.
    const std::vector<LoadKey>& cachedKeys() const { return recency_; }
    std::optional<std::int64_t> cachedVersion(const LoadKey& key) const;

    // Work a view would otherwise do on the GUI thread with each new value (sorting rows, say):
    // asked on the GUI thread as each fetch starts, its job runs on the pool after the fetch, and
    // what it makes is kept and shown beside the value. Empty: none.
    void setErasedPreparation(std::function<ErasedPrepare()> preparation) { preparation_ = std::move(preparation); }
    const ErasedValue& prepared() const { return prepared_; }

    // Trace lines go to this sink instead of the process's (tests); null restores the process's.
    void setTraceSink(TraceSink* sink) { traceSink_ = sink; }

    // max(minimum, min(4 × drawing, 10 s)).
    static Duration refreshDelay(Duration minimum, Duration drawing);
    // Whole milliseconds, truncated toward zero.
    static std::int64_t wholeMilliseconds(Duration duration);
    // The user-facing text of a fetch's error.
    static QString describeFailure(const std::exception_ptr& error);

signals:
    void valueChanged();
    void valueKeyChanged();
    void failureChanged();
    void isLoadingChanged(bool isLoading);

protected:
    void requestErased(const LoadKey& key, std::int64_t version, LoadTrigger trigger, ErasedFetch fetch);
    // The value type's own equality.
    virtual bool sameValue(const ErasedValue& shown, const ErasedValue& candidate) const = 0;

    bool event(QEvent* event) override;

private:
    struct Request {
        LoadKey key;
        std::int64_t version = 0;
        LoadTrigger trigger = LoadTrigger::navigation;
        ErasedFetch fetch;
    };
    struct Flight {
        LoadKey key;
        std::int64_t version = 0;
        std::int64_t generation = 0;
        GuiTask task;
    };
    struct Cached {
        ErasedValue value;
        std::int64_t version = 0;
        ErasedValue prepared;
    };
    struct Failed {
        LoadKey key;
        std::int64_t version = 0;
    };
    struct Outcome {
        ErasedValue value;
        std::exception_ptr error;
        ErasedValue prepared;
    };
    // A fetch's value and how long the provider took on the pool (absent when the loader went).
    struct TimedValue {
        ErasedValue value;
        std::optional<Duration> took;
        ErasedValue prepared;
    };
    // The loader's clock as fetches on the pool may read it: until the loader goes, never after.
    class ClockLease {
    public:
        explicit ClockLease(Scheduler* scheduler) : scheduler_(scheduler) {}
        std::optional<Instant> now();
        void end();

    private:
        std::mutex mutex_;
        Scheduler* scheduler_;
    };

    bool needsFetch(const Request& request) const;
    void schedule(const Request& request);
    void start(const Request& request);
    void finish(std::int64_t generation, const Request& request, Instant started, const Outcome& outcome);
    void store(const Cached& entry, const LoadKey& key);
    void display(const Cached& entry, const LoadKey& key);
    void measureDrawing();
    void trailingWoke(const std::stop_token& token);
    void settleStep(const std::shared_ptr<detail::Completion>& done);
    void updateLoading();
    void setFailure(std::optional<QString> failure);

    bool tracing() const;
    void trace(const std::string& message) const;

    std::string name_;
    Duration minimumRefreshInterval_;
    int cacheLimit_;
    Scheduler& scheduler_;
    std::shared_ptr<ClockLease> clock_;
    TraceSink* traceSink_ = nullptr;

    std::function<ErasedPrepare()> preparation_;
    ErasedValue value_;
    ErasedValue prepared_;  // beside value_
    std::optional<LoadKey> valueKey_;
    std::optional<QString> failure_;
    bool isLoading_ = false;

    std::unordered_map<LoadKey, Cached> cache_;
    std::vector<LoadKey> recency_;
    std::int64_t valueVersion_ = -1;
    std::optional<Request> wanted_;
    std::optional<Flight> flight_;
    std::optional<Failed> failed_;
    GuiTask trailing_;
    std::optional<Instant> lastStart_;
    std::int64_t generation_ = 0;
    // The generation reached at the last reset: outcomes of these never enter the loader.
    std::int64_t resetGeneration_ = 0;
    Duration drawingTime_{0};
    std::int64_t fetchCount_ = 0;
    std::int64_t finishCount_ = 0;
};

template <typename Value>
class ScreenLoader final : public ScreenLoaderBase {
public:
    // Blocking; called on a pool thread with the flight's token.
    using Fetch = std::function<Value(std::stop_token)>;

    using ScreenLoaderBase::ScreenLoaderBase;

    std::shared_ptr<const Value> value() const { return std::static_pointer_cast<const Value>(erasedValue()); }

    LoadDisplay<Value> display(const LoadKey& key) const {
        LoadDisplay<void> erased = erasedDisplay(key);
        return LoadDisplay<Value>{erased.kind, std::move(erased.failure),
                                  std::static_pointer_cast<const Value>(erased.value), std::move(erased.prepared)};
    }

    // Typed `setErasedPreparation`: `preparation` gives, on the GUI thread, the job for the next
    // fetch's value (or an empty job).
    using Prepare = std::function<std::shared_ptr<const void>(const std::shared_ptr<const Value>&)>;
    void setPreparation(std::function<Prepare()> preparation) {
        if (!preparation) return setErasedPreparation({});
        setErasedPreparation([preparation = std::move(preparation)]() -> ErasedPrepare {
            Prepare job = preparation();
            if (!job) return {};
            return [job = std::move(job)](const ErasedValue& value) {
                return job(std::static_pointer_cast<const Value>(value));
            };
        });
    }

    // The only way to load: the key, the data version the value must reflect, why, and how to fetch.
    void request(const LoadKey& key, std::int64_t version, LoadTrigger trigger, Fetch fetch) {
        requestErased(key, version, trigger, [fetch = std::move(fetch)](std::stop_token token) -> ErasedValue {
            return std::make_shared<const Value>(fetch(std::move(token)));
        });
    }

private:
    bool sameValue(const ErasedValue& shown, const ErasedValue& candidate) const override {
        return *static_cast<const Value*>(shown.get()) == *static_cast<const Value*>(candidate.get());
    }
};

}  // namespace quendar::app
