// The budget editor card, the plan editor fields and the plan value card: what each edit stores,
// what the fields show afterwards, failures, and saves that finish in the order they were made.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "Components/MoneyField.h"
#include "Components/PlanEditorFields.h"
#include "Screens/BudgetSettingsCard.h"
#include "Screens/PlanValueCard.h"
#include "support/AppTestSupport.h"
#include "support/BudgetTestSupport.h"
#include "support/RenderToPng.h"

namespace quendar::app {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

const PlanSettings pro{SubscriptionPlan::pro, 20, "Team Kestrel"};

// Types into a field as a user would and ends with Return.
void typeAndReturn(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Types without Return; the edit is read when the field loses the focus.
void typeAndLeave(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClicks(field, text);
    emit field->editingFinished();
}

TEST(PlanEditingTest, ChoosingAPlanSavesItsPrice) {
    struct Case {
        PlanSettings from;
        SubscriptionPlan to;
        PlanSettings saved;
    };
    const Case cases[] = {
        {PlanSettings{SubscriptionPlan::none, 0, "Mine"}, SubscriptionPlan::pro, {SubscriptionPlan::pro, 20, "Mine"}},
        {pro, SubscriptionPlan::custom, {SubscriptionPlan::custom, 20, "Team Kestrel"}},
        {pro, SubscriptionPlan::none, {SubscriptionPlan::none, 0, "Team Kestrel"}},
        {pro, SubscriptionPlan::max5, {SubscriptionPlan::max5, 100, "Team Kestrel"}},
        {pro, SubscriptionPlan::max20, {SubscriptionPlan::max20, 200, "Team Kestrel"}},
        {pro, SubscriptionPlan::team, {SubscriptionPlan::team, 150, "Team Kestrel"}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlanEditing::choosing(c.from, c.to), c.saved) << PlanEditing::title(c.to).toStdString();
}

TEST(PlanEditingTest, CommittingTrimsCutsAndSkipsNoChange) {
    const PlanSettings custom{SubscriptionPlan::custom, 20, "Mine"};
    EXPECT_EQ(PlanEditing::committing(custom, QStringLiteral("  Mine \n"), 20), std::nullopt);
    EXPECT_EQ(PlanEditing::committing(custom, QStringLiteral("  Studio\t"), 20), (PlanSettings{SubscriptionPlan::custom, 20, "Studio"}));
    EXPECT_EQ(PlanEditing::committing(custom, QStringLiteral("Mine"), -5), (PlanSettings{SubscriptionPlan::custom, 0, "Mine"}));
    const QString seventy = QString(70, QLatin1Char('x'));
    EXPECT_EQ(PlanEditing::committing(custom, seventy, 20)->customName, std::string(60, 'x'));
    // Sixty user-perceived characters, each a family of four people.
    QString families;
    for (int i = 0; i < 61; ++i) families += QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    EXPECT_EQ(QString::fromStdString(PlanEditing::committing(custom, families, 20)->customName), families.left(families.size() / 61 * 60));
    EXPECT_FALSE(PlanEditing::isPriced(PlanSettings{SubscriptionPlan::custom, 0, "x"}));
    EXPECT_FALSE(PlanEditing::isPriced(PlanSettings{SubscriptionPlan::none, 20, ""}));
    EXPECT_TRUE(PlanEditing::isPriced(pro));
}

TEST(PlanValueTextTest, SummaryMultipleAndMonthLabels) {
    Fmt::setLocale("en_US");
    const PlanMonth march{{2026, 3, 1}, 61.37, 20, true};
    EXPECT_EQ(PlanValueText::multiple(61.37, 20), QStringLiteral("3.1\u00D7"));
    EXPECT_EQ(PlanValueText::summary(march, PlanSettings{SubscriptionPlan::pro, 20, ""}),
              QStringLiteral("This month so far: $61.37 of API-equivalent usage for $20.00 on Pro."));
    EXPECT_EQ(PlanValueText::monthLabel({{2026, 11, 1}, 1, 1, true}), QStringLiteral("Nov*"));
    EXPECT_EQ(PlanValueText::monthLabel({{2026, 11, 1}, 1, 1, false}), QStringLiteral("Nov"));
    Fmt::setLocale("de_DE");
    EXPECT_EQ(PlanValueText::multiple(61.37, 20), QStringLiteral("3,1\u00D7"));
    Fmt::setLocale("en_US");
}

TEST(PlanValueChartTest, PartialMonthsAreFaintAndThePriceIsADashedRule) {
    Fmt::setLocale("en_US");
    const std::vector<PlanMonth> months = {{{2026, 1, 1}, 35, 20, false}, {{2026, 2, 1}, 61.37, 20, true}};
    const ChartScene scene = PlanValueChart::scene(months, 20, QSizeF(400, 180));
    std::vector<double> opacities;
    bool dashedRule = false;
    QStringList texts;
    for (const SceneItem& item : scene.items) {
        if (const auto* bar = std::get_if<SceneRect>(&item); bar && bar->fill.color == Palette::accent) opacities.push_back(bar->fill.opacity);
        if (const auto* line = std::get_if<SceneLine>(&item)) dashedRule |= line->dash.on == 3 && line->dash.off == 3;
        if (const auto* text = std::get_if<SceneText>(&item)) texts << text->text;
    }
    EXPECT_EQ(opacities, (std::vector<double>{1.0, 0.45}));
    EXPECT_TRUE(dashedRule);
    EXPECT_TRUE(texts.contains(QStringLiteral("Feb*")));
    EXPECT_TRUE(texts.contains(QStringLiteral("You pay $20")));
    EXPECT_TRUE(texts.contains(QStringLiteral("$61")));

    // A price far under the months' values puts its note across the first bar: the note sits on a
    // chip of the card's fill drawn over the bars.
    const ChartScene low = PlanValueChart::scene({{{2026, 1, 1}, 2500, 20, false}, {{2026, 2, 1}, 1200, 20, true}}, 20,
                                                 QSizeF(300, 180));
    std::optional<size_t> lastBar, chip, note;
    for (size_t index = 0; index < low.items.size(); ++index) {
        if (const auto* rect = std::get_if<SceneRect>(&low.items[index])) {
            if (rect->fill.color == Palette::accent) lastBar = index;
            if (rect->fill.color == Palette::cardFill) chip = index;
        }
        if (const auto* text = std::get_if<SceneText>(&low.items[index]); text && text->text.startsWith("You pay")) note = index;
    }
    ASSERT_TRUE(lastBar && note);
    ASSERT_TRUE(chip) << "the note is drawn straight over the bar";
    EXPECT_GT(*chip, *lastBar);
    EXPECT_EQ(*note, *chip + 1);
    const QRectF chipBox = std::get<SceneRect>(low.items[*chip]).rect;
    EXPECT_TRUE(chipBox.contains(std::get<SceneText>(low.items[*note]).anchor + QPointF(1, -1)));

    // No months: the rule and its note alone.
    const ChartScene empty = PlanValueChart::scene({}, 20, QSizeF(400, 180));
    EXPECT_FALSE(std::any_of(empty.items.begin(), empty.items.end(), [](const SceneItem& item) {
        const auto* bar = std::get_if<SceneRect>(&item);
        return bar && bar->fill.color == Palette::accent;
    }));
}

TEST(PlanEditorFieldsTest, EditsGoToTheSaveActionAsWholePlans) {
    std::vector<PlanSettings> saved;
    PlanEditorFields editor(pro, [&](const PlanSettings& plan) { saved.push_back(plan); });
    editor.show();
    EXPECT_FALSE(editor.nameField()->isVisibleTo(&editor));
    EXPECT_EQ(editor.priceField()->text(), QStringLiteral("$20.00"));

    // The picker saves the choice and keeps showing the stored plan until it comes back.
    editor.picker()->setCurrentIndex(5);
    emit editor.picker()->activated(5);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.back(), (PlanSettings{SubscriptionPlan::custom, 20, "Team Kestrel"}));
    EXPECT_EQ(editor.picker()->currentIndex(), 1);
    editor.setPlan(saved.back());
    EXPECT_EQ(editor.picker()->currentIndex(), 5);
    EXPECT_TRUE(editor.nameField()->isVisibleTo(&editor));

    // Return with nothing changed saves nothing; a trimmed name is saved.
    typeAndReturn(editor.nameField(), QStringLiteral("Team Kestrel"));
    EXPECT_EQ(saved.size(), 1u);
    typeAndReturn(editor.nameField(), QStringLiteral("  Studio  "));
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved.back(), (PlanSettings{SubscriptionPlan::custom, 20, "Studio"}));
    editor.setPlan(saved.back());

    // A price typed and left behind is committed; one the field cannot read is not taken.
    typeAndLeave(editor.priceField(), QStringLiteral("-5"));
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved.back().monthlyPrice, 0);
    editor.setPlan(saved.back());
    typeAndLeave(editor.priceField(), QStringLiteral("inf"));
    EXPECT_EQ(saved.size(), 3u);

    // A new stored plan replaces unsaved typing.
    editor.nameField()->setText(QStringLiteral("half typed"));
    editor.setPlan(PlanSettings{SubscriptionPlan::none, 0, "Studio"});
    EXPECT_EQ(editor.nameField()->text(), QStringLiteral("Studio"));
    EXPECT_FALSE(editor.priceField()->isVisibleTo(&editor));
}

class BudgetEditorCardTest : public ::testing::Test {
protected:
    BudgetEditorCardTest() {
        store->store(BudgetSettings{10.0, 300.0, true, false}, pro);
        model = test::makeBudgetModel(store, clock);
    }
    ~BudgetEditorCardTest() override {
        model.reset();
        QThreadPool::globalInstance()->waitForDone();
    }

    bool savesSettle(size_t count) {
        return waitUntil([&] { return store->savedSettings().size() >= count; }) && (QTest::qWait(20), true);
    }

    std::shared_ptr<test::BudgetStore> store = std::make_shared<test::BudgetStore>();
    test::ManualScheduler clock;
    std::unique_ptr<AppModel> model;
};

TEST_F(BudgetEditorCardTest, AmountsAreStoredOnReturnOrOnLeavingTheField) {
    BudgetSettingsCard card(*model, store->storedSettings());
    card.show();
    EXPECT_EQ(card.dailyField()->text(), QStringLiteral("$10.00"));

    // Return before any edit saves nothing; letters and "inf" leave the amount as it was.
    QTest::keyClick(card.dailyField(), Qt::Key_Return);
    typeAndReturn(card.dailyField(), QStringLiteral("ten"));
    typeAndReturn(card.dailyField(), QStringLiteral("inf"));
    EXPECT_EQ(card.dailyField()->text(), QStringLiteral("$10.00"));
    EXPECT_EQ(card.draft(), std::nullopt);

    // 0 means no budget; the field shows a zero amount.
    typeAndReturn(card.dailyField(), QStringLiteral("0"));
    ASSERT_TRUE(savesSettle(1));
    EXPECT_EQ(store->storedSettings().dailyBudget, std::nullopt);
    EXPECT_EQ(card.dailyField()->text(), QStringLiteral("$0.00"));
    typeAndReturn(card.dailyField(), QStringLiteral("-3"));
    ASSERT_TRUE(savesSettle(2));
    EXPECT_EQ(store->storedSettings().dailyBudget, std::nullopt);

    // A monthly amount typed and left behind is stored as it is, not only with a later switch.
    typeAndLeave(card.monthlyField(), QStringLiteral("450"));
    EXPECT_EQ(card.current().monthlyBudget, 450.0);
    ASSERT_TRUE(savesSettle(3));
    EXPECT_EQ(store->storedSettings(), (BudgetSettings{std::nullopt, 450.0, true, false}));
    card.alertAt100Box()->click();
    ASSERT_TRUE(savesSettle(4));
    EXPECT_EQ(store->storedSettings(), (BudgetSettings{std::nullopt, 450.0, true, true}));

    // Once edited, the card keeps its draft over reloaded settings.
    card.setSettings(BudgetSettings{99.0, 99.0, false, false});
    EXPECT_EQ(card.monthlyField()->text(), QStringLiteral("$450.00"));
}

TEST_F(BudgetEditorCardTest, ASwitchStoresTheLoadedSettingsAndFailuresShowInTheCard) {
    BudgetSettingsCard card(*model, store->storedSettings());
    card.show();
    card.alertAt100Box()->click();
    ASSERT_TRUE(savesSettle(1));
    EXPECT_EQ(store->savedSettings().back(), (BudgetSettings{10.0, 300.0, true, true}));

    store->failSaves = true;
    card.alertAt80Box()->click();
    ASSERT_TRUE(waitUntil([&] { return card.error().has_value(); }));
    EXPECT_EQ(test::shown(card.error()), "Couldn't save budgets: The usage database could not be read. Disk full.");
    EXPECT_FALSE(card.alertAt80Box()->isChecked()) << "the card keeps the edited values";

    store->failSaves = false;
    card.alertAt80Box()->click();
    ASSERT_TRUE(waitUntil([&] { return !card.error().has_value(); }));
    EXPECT_EQ(store->storedSettings().alertAt80, true);
}

TEST_F(BudgetEditorCardTest, AnotherProviderStartsTheCardAfreshFromWhatLoadsNext) {
    // The database opened again after it was deleted: no budgets in the new file.
    auto reopened = std::make_shared<test::BudgetStore>();
    model = test::makeBudgetModel(store, clock, false, [reopened](bool) { return reopened; });
    BudgetSettingsCard card(*model, store->storedSettings());
    card.show();
    typeAndReturn(card.dailyField(), QStringLiteral("12"));
    ASSERT_TRUE(savesSettle(1));
    ASSERT_TRUE(card.draft().has_value());

    model->setDemoMode(true);  // any change of provider
    card.setSettings(reopened->storedSettings());  // the screen's next load
    EXPECT_EQ(card.draft(), std::nullopt);
    EXPECT_EQ(card.dailyField()->text(), QStringLiteral("$0.00"));
    EXPECT_EQ(card.monthlyField()->text(), QStringLiteral("$0.00"));
    EXPECT_FALSE(card.alertAt80Box()->isChecked());
}

TEST_F(BudgetEditorCardTest, QuickEditsStoreTheLastOne) {
    // The earlier a save, the longer it takes: saves run side by side would store an older value last.
    store->saveDelay = [](int number) { return std::chrono::milliseconds(std::max(0, 60 - number * 10)); };
    BudgetSettingsCard card(*model, store->storedSettings());
    card.show();
    for (int edit = 1; edit <= 5; ++edit) {
        typeAndReturn(card.monthlyField(), QString::number(100 * edit));
    }
    ASSERT_TRUE(savesSettle(5));
    EXPECT_EQ(store->storedSettings().monthlyBudget, 500.0);
    std::vector<double> order;
    for (const BudgetSettings& saved : store->savedSettings()) order.push_back(*saved.monthlyBudget);
    EXPECT_EQ(order, (std::vector<double>{100, 200, 300, 400, 500}));
}

TEST_F(BudgetEditorCardTest, PlanCardShowsFiguresOrThePromptAndSaveFailures) {
    PlanValueCard card(*model);
    card.setData(pro, {{{2026, 2, 1}, 35, 20, false}, {{2026, 3, 1}, 61.37, 20, true}});
    card.show();
    EXPECT_TRUE(card.showsChart());
    test::renderBoth(card, QStringLiteral("plan-value-card"), QSize(900, 0));

    // −5 is stored as 0: a plan without a price shows the prompt.
    card.setData(PlanSettings{SubscriptionPlan::custom, 0, "Mine"}, {});
    EXPECT_FALSE(card.showsChart());
    test::renderBoth(card, QStringLiteral("plan-value-card-prompt"), QSize(900, 0));

    store->failSaves = true;
    emit card.editor()->picker()->activated(1);
    ASSERT_TRUE(waitUntil([&] { return card.error().has_value(); }));
    EXPECT_EQ(test::shown(card.error()), "Couldn't save the plan: The usage database could not be read. Disk full.");
    EXPECT_EQ(card.editor()->plan().plan, SubscriptionPlan::custom) << "the editor shows the loaded plan";
    store->failSaves = false;
    emit card.editor()->picker()->activated(1);
    ASSERT_TRUE(waitUntil([&] { return !card.error().has_value(); }));
    EXPECT_EQ(store->storedPlan(), (PlanSettings{SubscriptionPlan::pro, 20, "Mine"}));
}

}  // namespace
}  // namespace quendar::app
