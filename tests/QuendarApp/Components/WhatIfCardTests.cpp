/*
 * Drives the what-if card against a hand-operated provider, so a test decides when, in what order
 * and on which thread an answer arrives. The card calls the request function with a scenario and a
 * stop token; the fake queues a promise for it, and the test later settles that promise by its
 * index. Delivery takes time, so a test then waits: for a condition when it expects a change, or
 * until the wait runs out when it expects none.
 */
#include "Components/ShownAnew.h"
#include "Components/WhatIfCard.h"
#include "Data/ProviderError.h"
#include "Foundation/Cancellation.h"
#include "Support/Fmt.h"
#include "support/AppTestSupport.h"
#include "support/RenderToPng.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <thread>

#include <memory>

using namespace quendar::app;
namespace core = quendar::core;

namespace {

// The same provider is set throughout, so choices in these tests rest on the id, the order in the
// list and the priced flag.
ModelInfo model(const char* id, bool priced = true) { return {id, id, ModelProvider::anthropic, priced}; }

// Answers requests when the test says so.
struct FakeProvider {
    struct Pending {
        WhatIfScenario scenario;
        std::stop_token stop;
        // QPromise cannot be copied, so it is shared to let a Pending be built from locals.
        // Keeping it here also matters because a promise destroyed unfinished cancels its future.
        std::shared_ptr<QPromise<WhatIfResult>> promise;
    };
    // Entries are never removed: an index stays valid after later requests, and the size is the
    // number of requests made so far.
    std::vector<Pending> pending;

    // The returned function captures this, so the provider must outlive the cards that call it;
    // the tests declare it first.
    WhatIfCard::Request request() {
        return [this](const UsageFilter&, const WhatIfScenario& scenario, std::stop_token stop) {
            auto promise = std::make_shared<QPromise<WhatIfResult>>();
            promise->start();
            pending.push_back({scenario, stop, promise});
            return promise->future();
        };
    }
    void answer(size_t index, WhatIfResult result) {
        // The result goes in before finish(), since a finished promise accepts no more results.
        pending[index].promise->addResult(result);
        pending[index].promise->finish();
    }
    // make_exception_ptr stores the static type of its argument, so the template keeps the
    // concrete error that a base class parameter would slice.
    template <typename Error>
    void fail(size_t index, Error error) {
        pending[index].promise->setException(std::make_exception_ptr(error));
        pending[index].promise->finish();
    }
};

}  // namespace

TEST(WhatIf, DefaultChoiceAndExplanations) {
    using Pair = std::pair<std::string, std::string>;
    // The source is the first model in each case. The target is a priced sonnet, even when that is
    // the source itself; without one it is the other priced model, or the source again when there
    // is none.
    EXPECT_EQ(WhatIf::defaultChoice({model("claude-opus-4"), model("claude-sonnet-4"), model("claude-haiku-4")}),
              (Pair{"claude-opus-4", "claude-sonnet-4"}));
    EXPECT_EQ(WhatIf::defaultChoice({model("claude-haiku-4"), model("claude-opus-4")}), (Pair{"claude-haiku-4", "claude-opus-4"}));
    EXPECT_EQ(WhatIf::defaultChoice({model("claude-sonnet-4"), model("claude-opus-4")}), (Pair{"claude-sonnet-4", "claude-sonnet-4"}));
    EXPECT_EQ(WhatIf::defaultChoice({model("claude-opus-4"), model("x-sonnet", false)}), (Pair{"claude-opus-4", "claude-opus-4"}));
    EXPECT_EQ(WhatIf::defaultChoice({}), Pair{});

    EXPECT_TRUE(WhatIf::explanation({})->startsWith(QStringLiteral("No priced models in this range")));
    // Two models are listed but only one has a price, and it is the priced ones that count.
    EXPECT_TRUE(WhatIf::explanation({model("a"), model("b", false)})->startsWith(QStringLiteral("A simulation needs two priced models")));
    EXPECT_EQ(WhatIf::explanation({model("a"), model("b")}), std::nullopt);

    // The direction is in the words: 10 against 12.5 costs 2.5 more, while equal costs fall on the
    // saving side with 0.
    EXPECT_EQ(WhatIf::difference({10, 12.5, 0}), (std::pair<QString, double>{"It would cost", 2.5}));
    EXPECT_EQ(WhatIf::difference({10, 10, 0}), (std::pair<QString, double>{"You'd save", 0}));
    Fmt::setLocale("en_US");
    EXPECT_EQ(WhatIf::movedNote(0), QStringLiteral("0 turns moved"));
}

TEST(WhatIf, ASupersededAnswerIsNeverShown) {
    Fmt::setLocale("en_US");
    FakeProvider provider;
    WhatIfCard card(provider.request());
    card.setModels({model("claude-opus-4"), model("claude-sonnet-4")});
    test::renderWidget(card, Appearance::light, QSize(800, 0));
    ASSERT_EQ(provider.pending.size(), 1u);
    EXPECT_EQ(provider.pending[0].scenario, (WhatIfScenario{"claude-opus-4", "claude-sonnet-4", 0.5}));
    // 2 is what shows before any answer, 0 the figures and 1 an error.
    EXPECT_EQ(card.outcomeShown(), 2);

    card.setShare(0.25);
    ASSERT_EQ(provider.pending.size(), 2u);
    EXPECT_TRUE(provider.pending[0].stop.stop_requested());
    // The fake answers although its token was stopped, so the card itself has to drop the result.
    // The moved turns, 9 here and 3 below, tell which answer got through.
    provider.answer(0, {100, 50, 9});
    // The condition never holds, so the full wait passes and a wrongly accepted answer would have
    // had time to arrive.
    test::waitUntil([] { return false; }, 50);
    EXPECT_FALSE(card.result().has_value());

    provider.answer(1, {100, 80, 3});
    ASSERT_TRUE(test::waitUntil([&] { return card.result().has_value(); }));
    EXPECT_EQ(card.result()->movedTurns, 3);
    EXPECT_EQ(card.outcomeShown(), 0);

    // A filter change stops the running request; its late answer is dropped.
    UsageFilter utc = UsageFilter::standard();
    utc.timeZone = TimeZoneChoice::utc;
    card.setContext(utc, 0);
    // Same filter, different second argument: that alone makes it a new question, so index 2 is
    // superseded by index 3.
    card.setContext(utc, 1);
    ASSERT_EQ(provider.pending.size(), 4u);
    provider.answer(2, {1, 1, 1});
    // This is the current request, yet a cancellation counts neither as an error nor as an answer:
    // the result of 3 stays.
    provider.fail(3, core::OperationCancelled());
    test::waitUntil([] { return false; }, 50);
    EXPECT_EQ(card.result()->movedTurns, 3);
    EXPECT_FALSE(card.error().has_value());
    // Asking the same question again starts nothing.
    card.setContext(utc, 1);
    EXPECT_EQ(provider.pending.size(), 4u);
}

TEST(WhatIf, AnAnswerArrivingOnAPoolThreadAfterTheCardWentReachesNothing) {
    Fmt::setLocale("en_US");
    FakeProvider provider;
    auto card = std::make_unique<WhatIfCard>(provider.request());
    card->setModels({model("claude-opus-4"), model("claude-sonnet-4")});
    test::renderWidget(*card, Appearance::light, QSize(800, 0));
    ASSERT_EQ(provider.pending.size(), 1u);
    card.reset();
    // Joining first means the promise is settled before the wait, which then gives any queued
    // delivery the chance to reach the destroyed card.
    std::thread([&] { provider.answer(0, {100, 50, 9}); }).join();
    test::waitUntil([] { return false; }, 50);
    EXPECT_TRUE(provider.pending[0].stop.stop_requested());
}

TEST(WhatIf, LeavingTheScreenStopsTheRequestAndACardShownAnewStartsOver) {
    Fmt::setLocale("en_US");
    FakeProvider provider;
    QWidget screen;
    screen.setAttribute(Qt::WA_DontShowOnScreen);
    auto* card = new WhatIfCard(provider.request(), &screen);
    card->setModels({model("claude-opus-4"), model("claude-sonnet-4"), model("claude-haiku-4")});
    screen.show();
    ASSERT_EQ(provider.pending.size(), 1u);
    provider.answer(0, {100, 50, 9});
    ASSERT_TRUE(test::waitUntil([&] { return card->result().has_value(); }));
    card->setFromModel("claude-haiku-4");
    card->setShare(0.8);
    // Both setters asked again, so index 1 is already superseded and index 2 is the one running
    // when the screen hides.
    ASSERT_EQ(provider.pending.size(), 3u);

    screen.hide();
    EXPECT_TRUE(provider.pending[2].stop.stop_requested());
    provider.answer(2, {1, 1, 1});
    test::waitUntil([] { return false; }, 50);
    EXPECT_EQ(card->result()->movedTurns, 9);

    // Shown anew: no choice, answer or error of before; the defaults are asked for.
    ShownAnew::announce(&screen);
    // The announcement comes while the screen is still hidden, so this show asks once, with the
    // defaults, as index 3.
    screen.show();
    EXPECT_EQ(card->fromModel(), "claude-opus-4");
    EXPECT_EQ(card->toModel(), "claude-sonnet-4");
    EXPECT_EQ(card->share(), 0.5);
    EXPECT_FALSE(card->result().has_value());
    EXPECT_EQ(card->outcomeShown(), 2);
    ASSERT_EQ(provider.pending.size(), 4u);
    EXPECT_EQ(provider.pending[3].scenario, (WhatIfScenario{"claude-opus-4", "claude-sonnet-4", 0.5}));
}

TEST(WhatIf, AnErrorHidesTheFiguresUntilTheNextAnswer) {
    Fmt::setLocale("en_US");
    FakeProvider provider;
    WhatIfCard card(provider.request());
    card.setModels({model("claude-opus-4"), model("claude-sonnet-4")});
    test::renderWidget(card, Appearance::light, QSize(800, 0));
    provider.answer(0, {100, 80, 3});
    ASSERT_TRUE(test::waitUntil([&] { return card.result().has_value(); }));

    card.setShare(0.3);
    provider.fail(1, ProviderError::storage("disk I/O error"));
    ASSERT_TRUE(test::waitUntil([&] { return card.error().has_value(); }));
    EXPECT_EQ(*card.error(), QStringLiteral("The usage database could not be read. disk I/O error"));
    EXPECT_EQ(card.outcomeShown(), 1);
    // The failure hides the earlier result but does not discard it.
    EXPECT_EQ(card.result()->movedTurns, 3);

    card.setShare(0.35);
    provider.answer(2, {100, 90, 4});
    // Waits for the error to go, because a result has been present all along and would prove
    // nothing.
    ASSERT_TRUE(test::waitUntil([&] { return !card.error().has_value(); }));
    EXPECT_EQ(card.outcomeShown(), 0);
    EXPECT_EQ(card.result()->movedTurns, 4);
}

TEST(WhatIf, WithFewerThanTwoPricedModelsItExplainsAndStillAsksOnce) {
    FakeProvider provider;
    WhatIfCard none(provider.request());
    test::renderWidget(none, Appearance::light, QSize(800, 0));
    EXPECT_TRUE(provider.pending.empty());

    WhatIfCard one(provider.request());
    one.setModels({model("claude-opus-4"), model("gpt-x", false)});
    test::renderWidget(one, Appearance::light, QSize(800, 0));
    // The card without models asked nothing, so index 0 belongs to this one. With a single priced
    // model it asks about moving that model to itself.
    ASSERT_EQ(provider.pending.size(), 1u);
    EXPECT_EQ(provider.pending[0].scenario.fromModel, "claude-opus-4");
    EXPECT_EQ(provider.pending[0].scenario.toModel, "claude-opus-4");
    // A later, richer model list keeps the earlier choice.
    one.setModels({model("claude-sonnet-4"), model("claude-haiku-4")});
    EXPECT_EQ(one.fromModel(), "claude-opus-4");
}
