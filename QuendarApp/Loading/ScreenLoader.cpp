#include "Loading/ScreenLoader.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "Data/ProviderError.h"
#include "Support/AppTrace.h"

namespace quendar::app {
namespace {

// Posted after a new value is published, behind the views' repaint requests (same low priority,
// posted later), so it is handled once they have been drawn.
class DrawingMeasured final : public QEvent {
public:
    explicit DrawingMeasured(Scheduler::Instant start) : QEvent(type()), start(start) {}
    static QEvent::Type type() {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    Scheduler::Instant start;
};

}  // namespace

ScreenLoaderBase::ScreenLoaderBase(std::string name, Duration minimumRefreshInterval, int cacheLimit,
                                   Scheduler& scheduler, QObject* parent)
    : QObject(parent),
      name_(std::move(name)),
      minimumRefreshInterval_(minimumRefreshInterval),
      cacheLimit_(std::max(cacheLimit, 1)),
      scheduler_(scheduler),
      clock_(std::make_shared<ClockLease>(&scheduler)) {}

ScreenLoaderBase::~ScreenLoaderBase() {
    clock_->end();
    if (flight_) flight_->task.cancel();
    trailing_.cancel();
}

std::optional<ScreenLoaderBase::Instant> ScreenLoaderBase::ClockLease::now() {
    std::lock_guard lock(mutex_);
    if (scheduler_ == nullptr) return std::nullopt;
    return scheduler_->now();
}

void ScreenLoaderBase::ClockLease::end() {
    std::lock_guard lock(mutex_);
    scheduler_ = nullptr;
}

bool ScreenLoaderBase::shows(const LoadKey& key) const { return value_ != nullptr && valueKey_ == key; }

LoadDisplay<void> ScreenLoaderBase::erasedDisplay(const LoadKey& key) const {
    if (failure_ && !shows(key)) return {LoadDisplayKind::failed, *failure_, nullptr, nullptr};
    if (value_) return {LoadDisplayKind::loaded, QString(), value_, prepared_};
    return {};
}

std::optional<std::int64_t> ScreenLoaderBase::cachedVersion(const LoadKey& key) const {
    const auto found = cache_.find(key);
    if (found == cache_.end()) return std::nullopt;
    return found->second.version;
}

ScreenLoaderBase::Duration ScreenLoaderBase::refreshDelay(Duration minimum, Duration drawing) {
    return std::max(minimum, std::min(Duration(drawing * 4), Duration(kLongestRefreshDelay)));
}

std::int64_t ScreenLoaderBase::wholeMilliseconds(Duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

QString ScreenLoaderBase::describeFailure(const std::exception_ptr& error) {
    return QString::fromStdString(failureMessage(error));
}

// MARK: requests

void ScreenLoaderBase::requestErased(const LoadKey& key, std::int64_t version, LoadTrigger trigger, ErasedFetch fetch) {
    const Request request{key, version, trigger, std::move(fetch)};
    wanted_ = request;

    // A remembered failure holds back the same key until a retry; any other key forgets it.
    if (trigger == LoadTrigger::retry || !failed_ || !(failed_->key == key)) {
        failed_.reset();
        setFailure(std::nullopt);
    }

    // Whatever its version, a cached value is on screen before anything is fetched.
    if (const auto cached = cache_.find(key); cached != cache_.end()) display(Cached(cached->second), key);

    if (flight_ && !(flight_->key == key)) {
        if (tracing())
            trace(fmt::format("load {} cancel gen={} (superseded by {})", name_, flight_->generation, toString(trigger)));
        flight_->task.cancel();
        flight_.reset();
    }

    if (needsFetch(request)) {
        if (!flight_) {
            schedule(request);
        } else if (tracing()) {
            // The flight is for this key; when it lands, finish looks at the wanted request again.
            trace(fmt::format("load {} coalesced version={} into gen={}", name_, version, flight_->generation));
        }
        return;
    }
    if (cache_.contains(key) && trigger != LoadTrigger::dataChange && tracing())
        trace(fmt::format("load {} cache hit ({})", name_, toString(trigger)));
    updateLoading();
}

bool ScreenLoaderBase::needsFetch(const Request& request) const {
    if (failed_ && failed_->key == request.key && failed_->version >= request.version) return false;
    const auto cached = cache_.find(request.key);
    return cached == cache_.end() || cached->second.version < request.version;
}

void ScreenLoaderBase::schedule(const Request& request) {
    if (request.trigger == LoadTrigger::dataChange && shows(request.key) && lastStart_) {
        const Instant deadline = *lastStart_ + refreshDelay(minimumRefreshInterval_, drawingTime_);
        if (deadline > scheduler_.now()) {
            // One waiting refresh serves every data change until it wakes.
            if (!trailing_.isNull()) return;
            if (tracing())
                trace(fmt::format("load {} refresh deferred {}ms (last drawing {}ms)", name_,
                                  wholeMilliseconds(deadline - scheduler_.now()), wholeMilliseconds(drawingTime_)));
            trailing_ = GuiTask::start(this, [this, deadline](std::stop_token token) {
                return whenEnded(scheduler_.sleepUntil(deadline, token), this,
                                 [this, token] { trailingWoke(token); });
            });
            updateLoading();
            return;
        }
    }
    start(request);
}

void ScreenLoaderBase::trailingWoke(const std::stop_token& token) {
    // Whoever cancelled it has already cleared or replaced the handle.
    if (token.stop_requested()) return;
    trailing_ = GuiTask();
    // The newest wanted request, whatever asked for the wait.
    if (!flight_ && wanted_ && needsFetch(*wanted_)) start(Request(*wanted_));
    updateLoading();
}

// MARK: the fetch cycle

void ScreenLoaderBase::start(const Request& request) {
    trailing_.cancel();
    trailing_ = GuiTask();
    const std::int64_t generation = ++generation_;
    ++fetchCount_;
    const Instant started = scheduler_.now();
    lastStart_ = started;
    if (tracing())
        trace(fmt::format("load {} start gen={} trigger={} version={} projects={}", name_, generation,
                          toString(request.trigger), request.version, request.key.filter.projects.size()));

    ErasedPrepare prepare = preparation_ ? preparation_() : ErasedPrepare();
    GuiTask task = GuiTask::start(this, [this, generation, request, started, prepare](std::stop_token token) {
        // Holds nothing of the loader, which may be gone before the fetch ends: its own copy of
        // the fetch, and the loader's clock only through the lease the loader ends when it goes.
        // The trace line is written back here, on the GUI thread.
        QFuture<TimedValue> query = QtConcurrent::run([fetch = request.fetch, prepare, token, clock = clock_]() -> TimedValue {
            // A fetch that only starts after its loader was reset (the pool was full) asks nothing.
            if (token.stop_requested()) return {};
            // Timed from here, on the pool: the provider's work, not the wait for a thread.
            const std::optional<Instant> queryStart = clock->now();
            ErasedValue value = fetch(token);
            const std::optional<Instant> queryEnd = clock->now();
            std::optional<Duration> took;
            if (queryStart && queryEnd) took = *queryEnd - *queryStart;
            ErasedValue prepared = prepare && value ? prepare(value) : nullptr;
            return TimedValue{std::move(value), took, std::move(prepared)};
        });
        return whenEnded(query, this, [this, generation, request, started, query] {
            Outcome outcome;
            outcome.error = detail::failureOf(query);
            if (!outcome.error && query.resultCount() > 0) {
                const TimedValue& timed = query.result();
                outcome.value = timed.value;
                outcome.prepared = timed.prepared;
                if (outcome.value && timed.took && tracing())
                    trace(fmt::format("load {} query gen={} {}ms", name_, generation, wholeMilliseconds(*timed.took)));
            }
            if (!outcome.error && !outcome.value) outcome.error = std::make_exception_ptr(core::OperationCancelled());
            finish(generation, request, started, outcome);
        });
    });
    flight_ = Flight{request.key, request.version, generation, std::move(task)};
    updateLoading();
}

void ScreenLoaderBase::finish(std::int64_t generation, const Request& request, Instant started, const Outcome& outcome) {
    ++finishCount_;
    const bool current = flight_ && flight_->generation == generation;
    if (current) flight_.reset();
    const std::int64_t elapsed = wholeMilliseconds(scheduler_.now() - started);
    const bool cancelled = outcome.error && isCancellation(outcome.error);

    // Started before a reset: it may have asked a provider that has since been replaced.
    if (generation <= resetGeneration_) {
        if (tracing()) {
            if (cancelled)
                trace(fmt::format("load {} cancelled gen={} after {}ms", name_, generation, elapsed));
            else if (outcome.error)
                trace(fmt::format("load {} failed gen={} after {}ms", name_, generation, elapsed));
            else
                trace(fmt::format("load {} finish gen={} {}ms (late; dropped after reset)", name_, generation, elapsed));
        }
        updateLoading();
        return;
    }

    if (cancelled) {
        if (tracing()) trace(fmt::format("load {} cancelled gen={} after {}ms", name_, generation, elapsed));
    } else if (outcome.error) {
        if (tracing()) trace(fmt::format("load {} failed gen={} after {}ms", name_, generation, elapsed));
        if (current && wanted_ && wanted_->key == request.key) {
            failed_ = Failed{request.key, request.version};
            setFailure(describeFailure(outcome.error));
        }
    } else {
        store(Cached{outcome.value, request.version, outcome.prepared}, request.key);
        // Also a late result, when its key is wanted again: the cache's entry may be newer still.
        if (wanted_ && wanted_->key == request.key)
            if (const auto cached = cache_.find(request.key); cached != cache_.end())
                display(Cached(cached->second), request.key);
        if (tracing())
            trace(fmt::format("load {} finish gen={} {}ms{}", name_, generation, elapsed,
                              current ? "" : " (late; cached only)"));
    }

    if (!flight_ && wanted_ && needsFetch(*wanted_)) {
        Request followUp = *wanted_;
        followUp.trigger = LoadTrigger::dataChange;
        schedule(followUp);
    }
    updateLoading();
}

void ScreenLoaderBase::store(const Cached& entry, const LoadKey& key) {
    if (const auto cached = cache_.find(key); cached != cache_.end() && cached->second.version > entry.version) return;
    cache_.insert_or_assign(key, entry);
    std::erase(recency_, key);
    recency_.push_back(key);

    // The value on screen and the wanted key stay, even above the limit.
    while (recency_.size() > static_cast<size_t>(cacheLimit_)) {
        const auto evictable = std::find_if(recency_.begin(), recency_.end(), [this](const LoadKey& candidate) {
            return !(valueKey_ == candidate) && !(wanted_ && wanted_->key == candidate);
        });
        if (evictable == recency_.end()) break;
        cache_.erase(*evictable);
        recency_.erase(evictable);
    }
}

void ScreenLoaderBase::display(const Cached& entry, const LoadKey& key) {
    const bool sameKeyShown = value_ != nullptr && valueKey_ == key;
    if (sameKeyShown && valueVersion_ == entry.version) return;
    if (sameKeyShown && sameValue(value_, entry.value)) {
        // Nothing to redraw: only the version it answers moves on.
        valueVersion_ = entry.version;
        setFailure(std::nullopt);
        return;
    }
    const bool keyChanges = !(valueKey_ == key);
    const bool failureClears = failure_.has_value();
    value_ = entry.value;
    prepared_ = entry.prepared;
    valueKey_ = key;
    valueVersion_ = entry.version;
    failure_.reset();
    // Signals once the state is whole, so an observer reads a value with its own key.
    emit valueChanged();
    if (keyChanges) emit valueKeyChanged();
    if (failureClears) emit failureChanged();
    measureDrawing();
}

void ScreenLoaderBase::measureDrawing() {
    QCoreApplication::postEvent(this, new DrawingMeasured(scheduler_.now()), Qt::LowEventPriority);
}

bool ScreenLoaderBase::event(QEvent* event) {
    if (event->type() == DrawingMeasured::type()) {
        drawingTime_ = scheduler_.now() - static_cast<DrawingMeasured*>(event)->start;
        return true;
    }
    return QObject::event(event);
}

// MARK: settling and reset

QFuture<void> ScreenLoaderBase::settle() {
    auto done = std::make_shared<detail::Completion>();
    settleStep(done);
    return done->future();
}

QFuture<void> ScreenLoaderBase::fetchEnded() const {
    return flight_ ? flight_->task.finished() : QtFuture::makeReadyFuture();
}

void ScreenLoaderBase::settleStep(const std::shared_ptr<detail::Completion>& done) {
    QFuture<void> awaited;
    if (flight_)
        awaited = flight_->task.finished();
    else if (!trailing_.isNull())
        awaited = trailing_.finished();
    else
        return done->finish();
    // The end may have started the next fetch: look again.
    whenEnded(awaited, this, [this, done] { settleStep(done); });
}

void ScreenLoaderBase::keepShownOnly() {
    std::erase_if(recency_, [this](const LoadKey& key) {
        if (valueKey_ == key || (wanted_ && wanted_->key == key)) return false;
        cache_.erase(key);
        return true;
    });
}

void ScreenLoaderBase::reset() {
    if (flight_) flight_->task.cancel();
    trailing_.cancel();
    flight_.reset();
    trailing_ = GuiTask();
    wanted_.reset();
    failed_.reset();
    lastStart_.reset();
    cache_.clear();
    recency_.clear();
    resetGeneration_ = generation_;

    const bool hadKey = valueKey_.has_value();
    const bool hadFailure = failure_.has_value();
    value_.reset();
    prepared_.reset();
    valueKey_.reset();
    valueVersion_ = -1;
    failure_.reset();
    emit valueChanged();
    if (hadKey) emit valueKeyChanged();
    if (hadFailure) emit failureChanged();
    updateLoading();
}

// MARK: observed properties

void ScreenLoaderBase::updateLoading() {
    const bool loading = flight_.has_value();
    if (loading == isLoading_) return;
    isLoading_ = loading;
    emit isLoadingChanged(loading);
}

void ScreenLoaderBase::setFailure(std::optional<QString> failure) {
    if (failure == failure_) return;
    failure_ = std::move(failure);
    emit failureChanged();
}

bool ScreenLoaderBase::tracing() const { return AppTrace::isEnabled(traceSink_); }

void ScreenLoaderBase::trace(const std::string& message) const { AppTrace::log(traceSink_, message); }

}  // namespace quendar::app
