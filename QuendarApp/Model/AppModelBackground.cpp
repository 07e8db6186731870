// The model's background work for its provider: activation, the reference refresh with the
// delivery of budget alerts, the change listener and the 30-second safety refresh.
#include "Model/AppModel.h"

#include <chrono>

#include "Loading/ScreenStore.h"
#include "Support/FolderWatcher.h"
#include "Support/MemoryUpkeep.h"

namespace quendar::app {

namespace {

// Keeps the model in step with its provider through two loops that run under one cancellable task:
// one waits for the provider's change signals, the other wakes at a fixed interval. Both lead to
// the reference refresh, which asks for the catalog, then the menu bar figures, then delivers
// budget alerts. The asks run away from the model and their continuations return to it, so an
// answer may come after the state it was asked for has changed. Continuations therefore compare a
// number taken at the start, activation_ or providerEpoch_, with the current one and drop what is
// out of date.
constexpr std::chrono::seconds kSafetyInterval {30};

// Finishes once both futures have ended, however they ended.
QFuture<void> bothEnded(QFuture<void> first, QFuture<void> second, QObject* context) {
    auto end = std::make_shared<detail::Completion>();
    // Shared by the two callbacks, which run after this function has returned. It goes from 2 to 1
    // to 0, so the later of the two ends finishes the joint future, whichever that is.
    auto remaining = std::make_shared<int>(2);
    auto oneEnded = [end, remaining] {
        if (--*remaining == 0) end->finish();
    };
    whenEnded(first, context, oneEnded);
    whenEnded(second, context, oneEnded);
    return end->future();
}

}  // namespace

// One loop of the background work: its task's token and the end it reports.
struct AppModel::Loop {
    explicit Loop(std::stop_token token) : token(std::move(token)) {}
    std::stop_token token;
    // Finished once, by the step that sees the loop stop; that step then returns without arranging
    // another.
    detail::Completion end;
};

// Works in a fixed order: stop the old background work, refresh the reference data, start the
// loops and the watcher, then scan. Each call takes a new number, and the continuations go on only
// while theirs is the latest: if call 5 comes while call 4 waits for its catalog, call 4 finds 4
// != 5 and starts nothing.
QFuture<void> AppModel::activateProvider() {
    if (closing_) return readyFuture();
    const uint64_t activation = ++activation_;
    background_.cancel();
    watcher_.reset();
    std::shared_ptr<DashboardProviding> provider = provider_;
    traceLazily([this] { return std::string("provider active: ") + (isDemo_ ? "demo" : "live"); });
    tellOfPriceProblem();
    // A failed refresh is reported inside and its future still ends normally, so the loops and the
    // watcher start even when the catalog could not be read.
    return refreshReferenceData()
        .then(this,
              [this, activation, provider]() -> QFuture<void> {
                  if (activation != activation_) return readyFuture();  // a newer activation took over
                  background_.cancel();
                  background_ = startBackground(provider);
                  return startWatching();
              })
        .unwrap()
        .then(this,
              [this, activation]() -> QFuture<void> {
                  // Checked again because startWatching() is asynchronous too, and another
                  // activation may have begun meanwhile.
                  if (activation != activation_ || isSnapshot_ || isFirstRunPresented_) return readyFuture();
                  return requestScan(false);
              })
        .unwrap();
}

void AppModel::cancelBackground() { background_.cancel(); }

void AppModel::tellOfPriceProblem() {
    if (isSnapshot_ || closing_) return;
    const uint64_t epoch = providerEpoch_;
    std::shared_ptr<DashboardProviding> provider = provider_;
    // The empty token never asks for a stop, so cancelling the background work leaves this
    // question running; only the model's lifetime can end it early. After a provider switch the
    // answer still comes, and the epoch check drops it.
    ask(this, {}, lifetime_.get_token(), [provider](std::stop_token stop) { return provider->priceBook(stop); })
        .then(this, [this, epoch](Answer<PriceBook> book) {
            // A failure to read prices shows wherever prices are needed; only the problem is told here.
            if (epoch != providerEpoch_ || !book.value || !book.value->problem) return;
            setNotice(book.value->problem->text());
        });
}

// Both loops receive the same token, so one cancel stops both, and the task counts as ended only
// when the slower of them has ended.
GuiTask AppModel::startBackground(std::shared_ptr<DashboardProviding> provider) {
    return GuiTask::start(this, [this, provider](std::stop_token token) {
        QFuture<void> listener = listen(provider->changes(), token);
        QFuture<void> safety = refreshPeriodically(token);
        return bothEnded(listener, safety, this);
    });
}

// --- The change listener

QFuture<void> AppModel::listen(std::shared_ptr<ChangeStream> changes, std::stop_token token) {
    auto loop = std::make_shared<Loop>(std::move(token));
    QFuture<void> end = loop->end.future();
    // A provider without a change stream ends the listener at once; the background task then lasts
    // as long as the safety refresh alone.
    if (!changes) {
        loop->end.finish();
        return end;
    }
    awaitChange(std::move(changes), loop);
    return end;
}

// Holds one blocking wait at a time on a worker thread. The callback handles the signal on the
// model's side and calls this method again for the next one, so a change is handled before the
// wait for its successor begins.
void AppModel::awaitChange(std::shared_ptr<ChangeStream> changes, std::shared_ptr<Loop> loop) {
    // The wait has to end for either reason, the loop being cancelled or the model going. The
    // worker's lambda shares ownership, so the joined token lasts as long as the wait.
    auto stop = std::make_shared<JointStop>(loop->token, lifetime_.get_token());
    QFuture<bool> next = QtConcurrent::run(&workers_, [changes, stop] { return changes->next(stop->token()); });
    whenEnded(next, this, [this, changes, loop, next] {
        // A cancelled or failed wait ends without a result, and result() may be read only when
        // there is one. Such an end stops the loop just as a false answer does.
        const bool signalled = next.resultCount() > 0 && next.result();
        if (!signalled || loop->token.stop_requested()) {
            loop->end.finish();
            return;
        }
        changeArrived();
        awaitChange(changes, loop);
    });
}

void AppModel::changeArrived() {
    if (closing_) return;
    MemoryUpkeep::noteActivity();
    raiseDataVersion();
    traceLazily([this] { return "data changed: version=" + std::to_string(dataVersion_); });
    // The screen is asked to load before the reference refresh is requested, because that refresh
    // waits for the screen's fetch. In the other order it could find no new fetch to wait for.
    if (shownScreen_ && isWindowShowingScreens_) show(*shownScreen_, LoadTrigger::dataChange);
    referenceRefresh_.request([this](std::stop_token token) { return refreshReferenceDataAfterScreen(std::move(token)); });
}

// --- The safety refresh

QFuture<void> AppModel::refreshPeriodically(std::stop_token token) {
    auto loop = std::make_shared<Loop>(std::move(token));
    QFuture<void> end = loop->end.future();
    safetyCycle(loop);
    return end;
}

// One turn of the loop: sleep, perhaps scan, refresh, then call itself again. With 4 seconds of
// work, turns begin about 34 seconds apart, and a slow turn never overlaps the next.
void AppModel::safetyCycle(std::shared_ptr<Loop> loop) {
    if (loop->token.stop_requested() || closing_) {
        loop->end.finish();
        return;
    }
    // Counted from the end of the previous cycle.
    whenEnded(scheduler_.sleep(kSafetyInterval, loop->token), this, [this, loop] {
        // The callback also runs when a stop cuts the sleep short, so the token is checked before
        // any work begins.
        if (loop->token.stop_requested()) {
            loop->end.finish();
            return;
        }
        QFuture<void> scanned = readyFuture();
        // A range that ended yesterday skips the scan, but the turn still refreshes the catalog
        // and the figures. The ready future stands in for the scan, so both cases follow the same
        // path.
        if (!isDemo_ && !isFirstRunPresented_ && resolvedRange().contains(today())) {
            trace("safety refresh: scanning");
            scanned = requestScan(false, loop->token);
        }
        QFuture<void> refreshed =
            scanned.then(this, [this, loop] { return refreshReferenceDataAfterScreen(loop->token); }).unwrap();
        whenEnded(refreshed, this, [this, loop] { safetyCycle(loop); });
    });
}

// --- Reference data

QFuture<void> AppModel::refreshReferenceDataAfterScreen(std::stop_token token) {
    if (closing_) return readyFuture();
    // After a change both ask for views of the same new cube: asked at once, each would make them
    // from the cube, where one after the other the second finds them made.
    QFuture<void> screen = shownScreen_ && isWindowShowingScreens_ ? screens_->status(*shownScreen_).fetchEnded()
                                                                   : readyFuture();
    return screen.then(this, [this, token] { return refreshReferenceData(token); }).unwrap();
}

// The steps are chained, and each begins only if the one before succeeded: without a catalog
// neither the figures nor the alerts are asked for. Errors are reported here and not passed on, so
// callers can continue from the returned future in either case.
QFuture<void> AppModel::refreshReferenceData(std::stop_token token) {
    if (closing_) return readyFuture();
    // A switch of provider while this runs makes its results belong to the old one: dropped.
    const uint64_t epoch = providerEpoch_;
    std::shared_ptr<DashboardProviding> provider = provider_;
    return ask(this, token, lifetime_.get_token(), [provider](std::stop_token stop) { return provider->catalog(stop); })
        .then(this,
              [this, token, epoch](Answer<Catalog> catalog) -> QFuture<void> {
                  // Cancellation is dropped silently, as it is no failure to tell the user about.
                  // This check and the error check must both come before the value is dereferenced
                  // below.
                  if (epoch != providerEpoch_ || catalog.wasCancelled()) return readyFuture();
                  if (catalog.error) {
                      reportRefreshFailure(catalog.error);
                      return readyFuture();
                  }
                  // A catalog of another day is taken however fresh: today moves with it.
                  if (!catalog.value->isFresh(catalog_) ||
                      CalendarDay::at(catalog.value->now, filter_.clock()) != today())
                      setCatalog(*catalog.value);

                  std::shared_ptr<DashboardProviding> current = provider_;
                  // Copied here so that the question, which runs elsewhere, does not read filter_
                  // while the user may be changing it.
                  const TimeZoneChoice zone = filter_.timeZone;
                  return ask(this, token, lifetime_.get_token(),
                             [current, zone](std::stop_token stop) { return current->menuBar(zone, stop); })
                      .then(this,
                            [this, token, epoch](Answer<MenuBarData> figures) -> QFuture<void> {
                                if (epoch != providerEpoch_ || figures.wasCancelled()) return readyFuture();
                                if (figures.error) {
                                    reportRefreshFailure(figures.error);
                                    return readyFuture();
                                }
                                if (!menuBar_ || !figures.value->isFresh(*menuBar_)) setMenuBar(*figures.value);
                                // Cleared even when the figures held were kept, since a successful
                                // answer ends the earlier failure either way.
                                if (menuBarError_) setMenuBarError(std::nullopt);
                                // A snapshot takes the figures but delivers no alerts.
                                if (isSnapshot_) return readyFuture();
                                return deliverBudgetAlerts(token).then(
                                    this, [this, epoch](Answer<std::vector<std::string>> texts) {
                                        if (texts.value) {
                                            // Alerts already recorded as delivered: the first is
                                            // shown whatever happened since.
                                            if (!texts.value->empty()) setNotice(texts.value->front());
                                        } else if (texts.error && epoch == providerEpoch_) {
                                            reportRefreshFailure(texts.error);
                                        }
                                    });
                            })
                      .unwrap();
              })
        .unwrap();
}

// A replaced store is handled by reopening, with no message. Otherwise the notice is always set,
// but the menu bar shows the error only while it has no figures: older figures stay in place when
// a later refresh fails.
void AppModel::reportRefreshFailure(const std::exception_ptr& error) {
    if (reopenIfReplaced(error)) return;
    const std::string message = failureMessage(error);
    if (!menuBar_) setMenuBarError(message);
    setNotice(message);
}

QFuture<Answer<std::vector<std::string>>> AppModel::deliverBudgetAlerts(std::stop_token token) {
    using Texts = std::vector<std::string>;
    // Completed by hand, because the caller needs a future now while the delivery may still have
    // to wait its turn.
    auto result = std::make_shared<QPromise<Answer<Texts>>>();
    result->start();
    QFuture<Answer<Texts>> delivered = result->future();
    if (closing_) {
        result->finish();
        return delivered;
    }

    // One delivery at a time: this one starts when the one before has ended, so the provider
    // already knows what that one recorded and the same alert is never posted twice.
    auto ended = std::make_shared<detail::Completion>();
    // Each call takes the current tail of the queue and leaves its own end as the new tail, before
    // anything can run in between. For calls A, B and C, B waits for A and C waits for B. Every
    // path in the callback must finish ended, or all later deliveries would wait forever.
    QFuture<void> previous = alertDeliveries_;
    alertDeliveries_ = ended->future();
    whenEnded(previous, this, [this, token, result, ended] {
        if (!deliverBudgetAlerts_) {
            // With no delivery function set, the answer is an empty list and not an error, so the
            // caller shows nothing.
            result->addResult(Answer<Texts>{Texts{}, nullptr});
            result->finish();
            ended->finish();
            return;
        }
        // Provider and time zone are read when the turn comes, not when the delivery was
        // requested, so one that waited through a switch uses the current provider.
        std::shared_ptr<DashboardProviding> provider = provider_;
        const TimeZoneChoice zone = filter_.timeZone;
        BudgetAlertDelivery deliver = deliverBudgetAlerts_;
        QFuture<Answer<Texts>> answered =
            ask(this, token, lifetime_.get_token(),
                [deliver, provider, zone](std::stop_token stop) { return deliver(*provider, zone, stop); });
        whenEnded(answered, this, [answered, result, ended] {
            if (answered.resultCount() > 0) result->addResult(answered.result());
            result->finish();
            ended->finish();
        });
    });
    return delivered;
}

}  // namespace quendar::app
