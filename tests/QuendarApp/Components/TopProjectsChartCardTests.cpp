/*
 * Checks how projects are ranked, scaled and described for a chart, first through the functions of
 * TopProjects and then through a rendered card. Ranking is by input plus output tokens or by cost,
 * and the choice is read from a stored setting. The card test changes that setting and expects the
 * card to follow without being told. The setting and the number locale are shared by the whole
 * process, so tests set what they depend on, and the card test removes its ranking when done.
 */
#include "Components/ChartCanvas.h"
#include "Components/TopProjectsChartCard.h"
#include "Support/Fmt.h"
#include "Support/UserDefaults.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quendar::app;

namespace {
// Each row gets 3 turns, the figure the tooltip's third row is expected to show further down.
ProjectRow project(const char* name, int64_t input, int64_t output, double cost, int64_t cacheRead = 0) {
    ProjectRow row;
    row.name = name;
    row.tokens.input = input;
    row.tokens.output = output;
    row.tokens.cacheRead = cacheRead;
    row.cost = cost;
    row.turns = 3;
    return row;
}
std::vector<std::string> names(const std::vector<ProjectRow>& rows) {
    std::vector<std::string> result;
    for (const ProjectRow& row : rows) result.push_back(row.name);
    return result;
}
}  // namespace

TEST(TopProjects, RanksByValueThenNameAndKeepsTen) {
    using Names = std::vector<std::string>;
    // By tokens zeta has 500, Beta and alpha 100 each, and cache-heavy only 2, since its million
    // cache reads do not count. Beta goes before alpha in the tie because capitals sort before
    // small letters here.
    const std::vector<ProjectRow> rows = {project("alpha", 50, 50, 1), project("Beta", 60, 40, 1), project("cache-heavy", 1, 1, 9, 1'000'000),
                                          project("zeta", 500, 0, 0)};
    EXPECT_EQ(names(TopProjects::top(rows, ProjectRanking::tokens, 10)), (Names{"zeta", "Beta", "alpha", "cache-heavy"}));
    EXPECT_EQ(names(TopProjects::top(rows, ProjectRanking::cost, 10)), (Names{"cache-heavy", "Beta", "alpha", "zeta"}));

    // A cost that is no number still gives an order: after every number.
    std::vector<ProjectRow> broken = rows;
    // alpha and zeta lose their costs, so cache-heavy (9) and Beta (1) lead, and the two without a
    // number follow by name.
    broken[0].cost = std::nan("");
    broken[3].cost = std::nan("");
    EXPECT_EQ(names(TopProjects::top(broken, ProjectRanking::cost, 10)), (Names{"cache-heavy", "Beta", "alpha", "zeta"}));

    std::vector<ProjectRow> twelve;
    // The totals run from 100 for p0 down to 89 for p11, so the tenth and last one kept is p9 with
    // 91.
    for (int index = 0; index < 12; ++index) twelve.push_back(project(("p" + std::to_string(index)).c_str(), 100 - index, 0, 0));
    const auto top = TopProjects::top(twelve, ProjectRanking::tokens, 10);
    EXPECT_EQ(top.size(), 10u);
    EXPECT_EQ(top.back().name, "p9");
    EXPECT_EQ(TopProjects::subtitle(ProjectRanking::cost), QStringLiteral("Top 10 by estimated cost"));
    EXPECT_EQ(TopProjects::subtitle(ProjectRanking::tokens), QStringLiteral("Top 10 by input + output tokens · cache excluded"));
}

TEST(TopProjects, ScaleHeightLabelsAndStoredRanking) {
    // With no rows, or with nothing but zeros, the scale still ends at 1, so its range is never
    // empty.
    EXPECT_DOUBLE_EQ(TopProjects::maximum({}, ProjectRanking::cost), 1);
    EXPECT_DOUBLE_EQ(TopProjects::maximum({project("a", 0, 0, 0)}, ProjectRanking::cost), 1);
    // Input and output are drawn as separate bars, so the scale needs the larger of the two, 700,
    // and not their sum of 1000.
    EXPECT_DOUBLE_EQ(TopProjects::maximum({project("a", 300, 700, 0)}, ProjectRanking::tokens), 700);
    // A row takes 56 when ranked by tokens and 30 by cost: three rows give 168 and 90. No rows
    // still get the height of one.
    EXPECT_EQ(TopProjects::chartHeight(0, ProjectRanking::tokens), 56);
    EXPECT_EQ(TopProjects::chartHeight(3, ProjectRanking::tokens), 168);
    EXPECT_EQ(TopProjects::chartHeight(3, ProjectRanking::cost), 90);

    const std::string forty = "abcdefghij-0123456789-klmnopqrst-4567890";
    ASSERT_EQ(forty.size(), 40u);
    // A long name loses its start and keeps its end: 13 of the 40 characters go, and the ellipsis
    // with the remaining 27 makes 28.
    EXPECT_EQ(TopProjects::axisLabel(forty), QStringLiteral("…") + QString::fromStdString(forty.substr(13)));
    EXPECT_EQ(TopProjects::axisLabel("short"), QStringLiteral("short"));
    EXPECT_EQ(TopProjects::rankingFrom(QStringLiteral("cost")), ProjectRanking::cost);
    // The stored word is matched with its case, and a word that does not match falls back to
    // tokens.
    EXPECT_EQ(TopProjects::rankingFrom(QStringLiteral("Cost")), ProjectRanking::tokens);

    Fmt::setLocale("en_US");
    EXPECT_EQ(TopProjects::accessibilityValue({project("a", 1500, 20, 2), project("b", 1, 2, 3)}, ProjectRanking::tokens),
              QStringLiteral("a: input 1.5K, output 20, b: input 1, output 2"));
    EXPECT_EQ(TopProjects::accessibilityValue({}, ProjectRanking::cost), QString());

    // A project of unpriced turns alone has no known cost, not $0.00.
    ProjectRow unpriced = project("u", 1, 2, 0);
    // The cost of 0 alone would read as free; this flag is what turns it into a dash in the
    // tooltip and the spoken text.
    unpriced.unpriced = true;
    EXPECT_EQ(TopProjects::tooltip(unpriced).rows[3].value, QStringLiteral("\u2014"));
    EXPECT_EQ(TopProjects::accessibilityText(unpriced, ProjectRanking::cost), QStringLiteral("u \u2014"));
}

TEST(TopProjects, ANameThatLooksLikeMarkupShowsItsCharacters) {
    Fmt::setLocale("en_US");
    // A ranking left in the settings would change the card's height and legend, so the test starts
    // from the default, tokens.
    UserDefaults::standard().remove(TopProjects::rankingKey);
    TopProjectsChartCard card;
    card.setProjects({project("<b>x</b>", 10, 20, 1)});
    test::renderWidget(card, Appearance::light, QSize(600, 0));
    ChartCanvas& chart = *card.chart();
    bool labelled = false;
    for (const SceneItem& item : chart.scene().items) {
        if (const auto* text = std::get_if<SceneText>(&item); text && text->text == QStringLiteral("<b>x</b>")) labelled = true;
    }
    EXPECT_TRUE(labelled);
    ASSERT_EQ(chart.scene().help.size(), 1u);
    EXPECT_EQ(chart.scene().help[0].text, QStringLiteral("<b>x</b>"));
    // One project ranked by tokens makes the chart 56 high, so y = 28 is the middle of its row.
    test::hoverAt(chart, QPointF(300, 28));
    ASSERT_TRUE(chart.scene().tooltip.has_value());
    EXPECT_EQ(chart.scene().tooltip->content.title, QStringLiteral("<b>x</b>"));
    EXPECT_EQ(chart.scene().tooltip->content.rows[2].value, QStringLiteral("3"));

    // Switching to cost drops the legend row and the paired bars.
    EXPECT_FALSE(card.tokenLegend()->isHidden());
    UserDefaults::standard().setString(TopProjects::rankingKey, QStringLiteral("cost"));
    EXPECT_TRUE(card.tokenLegend()->isHidden());
    EXPECT_EQ(chart.height(), 30);
    // Removing the setting leaves nothing behind for later tests and also shows that the card
    // returns to tokens by itself.
    UserDefaults::standard().remove(TopProjects::rankingKey);
    EXPECT_EQ(card.ranking(), ProjectRanking::tokens);
}
