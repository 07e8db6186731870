/*
 * Checks how an export menu records the row keys it shows as its kind's entry in the model's
 * export orders, and how its two items pass kind, format and keys to the installed actions. The
 * entry follows visibility: showing the menu or changing its keys on screen updates it, hiding or
 * deleting the menu removes it. The actions belong to the class and not to one menu, so each test
 * installs its own first and clears them afterwards.
 */
#include "Export/ExportMenu.h"

#include <gtest/gtest.h>

#include <QMenu>

#include "support/ExportTestSupport.h"
#include "support/ModelTestSupport.h"
#include "support/RenderToPng.h"

namespace quendar::app::test {
namespace {

using Keys = std::vector<std::string>;
using Orders = std::map<ExportKind, std::vector<std::string>>;

// The application's actions over a model of its own, for the length of a test.
struct MenuHarness {
    MenuHarness() { ExportMenu::setActions(ExportMenu::actionsFor(*harness.model)); }
    // Runs before the harness member is destroyed, so the shared actions are cleared while the
    // model they were made for still exists.
    ~MenuHarness() { ExportMenu::setActions({}); }
    const Orders& orders() const { return harness.model->exportOrders(); }
    ModelHarness harness;
};

TEST(ExportMenu, KeepsTheShownRowsAsTheKindsOrderWhileOnScreen) {
    MenuHarness h;
    QWidget window;
    auto* menu = new ExportMenu(ExportKind::projects, Keys{"b", "a"}, &window);
    EXPECT_TRUE(h.orders().empty());  // not on screen yet
    renderWidget(window, Appearance::light, QSize(200, 40));
    EXPECT_EQ(h.orders(), (Orders{{ExportKind::projects, {"b", "a"}}}));

    menu->setKeys(Keys{"a"});
    EXPECT_EQ(h.orders(), (Orders{{ExportKind::projects, {"a"}}}));
    // No keys means no entry at all, not an entry with an empty list.
    menu->setKeys(std::nullopt);
    EXPECT_TRUE(h.orders().empty());
    menu->setKeys(Keys{"c"});
    menu->hide();
    EXPECT_TRUE(h.orders().empty());

    // Keys changed while hidden are recorded when it shows again; destruction removes the entry.
    menu->setKeys(Keys{"d"});
    EXPECT_TRUE(h.orders().empty());
    menu->show();
    EXPECT_EQ(h.orders(), (Orders{{ExportKind::projects, {"d"}}}));
    delete menu;
    EXPECT_TRUE(h.orders().empty());
}

TEST(ExportMenu, MenusOfOneKindShareTheEntry) {
    MenuHarness h;
    h.harness.model->setExportOrders(Orders{{ExportKind::models, {"old"}}, {ExportKind::daily, {"2026-03-01"}}});
    QWidget window;
    auto* first = new ExportMenu(ExportKind::models, Keys{"x"}, &window);
    auto* second = new ExportMenu(ExportKind::models, std::nullopt, &window);
    // Hidden before the window is rendered, so that just the first menu records its keys; coming
    // on screen without keys, this one would remove the entry.
    second->hide();
    renderWidget(window, Appearance::light, QSize(200, 40));
    EXPECT_EQ(h.orders().at(ExportKind::models), Keys{"x"});

    // A menu without keys removes the entry when it comes on screen; the latest one wins.
    second->show();
    EXPECT_EQ(h.orders(), (Orders{{ExportKind::daily, {"2026-03-01"}}}));
    second->setKeys(Keys{"y"});
    first->setKeys(Keys{"z"});
    EXPECT_EQ(h.orders().at(ExportKind::models), Keys{"z"});
    // The first to leave removes the entry for both; other kinds keep theirs.
    second->hide();
    EXPECT_EQ(h.orders(), (Orders{{ExportKind::daily, {"2026-03-01"}}}));
}

TEST(ExportMenu, ItsItemsExportTheShownRowsInEachFormat) {
    std::vector<std::tuple<ExportKind, ExportFileFormat, ExportMenu::Keys>> exports;
    // The callback holds a reference to the local list, so the actions are cleared below before
    // the list goes out of scope.
    ExportMenu::setActions({[&](ExportKind kind, ExportFileFormat format, const ExportMenu::Keys& keys) {
                                exports.emplace_back(kind, format, keys);
                            },
                            {}});
    ExportMenu menu(ExportKind::sessions, Keys{"s2", "s1"});
    const QList<QAction*> items = menu.menu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Export as CSV\u2026"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Export as JSON\u2026"));
    EXPECT_TRUE(menu.toolTip().contains(QStringLiteral("Export every row shown, in this order, as CSV or JSON")));
    items[1]->trigger();
    // The items read the keys when triggered, not when the menu was built: JSON was exported with
    // s2 and s1, and CSV now gets none.
    menu.setKeys(std::nullopt);
    items[0]->trigger();
    EXPECT_EQ(exports, (std::vector<std::tuple<ExportKind, ExportFileFormat, ExportMenu::Keys>>{
                           {ExportKind::sessions, ExportFileFormat::json, Keys{"s2", "s1"}},
                           {ExportKind::sessions, ExportFileFormat::csv, std::nullopt}}));
    ExportMenu::setActions({});
    renderBoth(menu, QStringLiteral("export-menu"));
    renderBoth(*menu.menu(), QStringLiteral("export-menu-open"));
}

}  // namespace
}  // namespace quendar::app::test
