// The Pricing settings pane: what it loads, when it sends the list, and what a refused list says,
// over a scripted provider and over the live provider's own checks.
#include "Settings/PricingSettingsPane.h"

#include "Components/PlainControls.h"
#include "Components/SymbolButton.h"
#include "Components/TextLine.h"
#include "Live/LiveProvider.h"
#include "Settings/PriceEditing.h"
#include "Shell/SettingsWindow.h"

#include "support/PaneTestSupport.h"

#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quendar::app;
using namespace quendar::app::test;

namespace {

// Drives the Pricing pane through its real table and reads what reaches the provider. A test opens
// a pane, edits cells as a user would, waits, and compares entries, messages and the lists sent.
// Loads and saves run asynchronously, so a result is settled only once the pane's last task has
// finished. Flags on the scripted provider make a load, save or reset fail or wait; the last test
// uses the live provider instead. Built entries derive their cache rates from the input rate, so
// an input of 15 gives 1.5, 18.75 and 30.
PriceEntry entry(std::string pattern, double input, double output) {
    return PriceEntry{Uuid::random(), std::move(pattern), input, output, input / 10, input * 1.25, input * 2};
}

class PricingPaneTest : public ::testing::Test {
protected:
    PricingPaneTest() {
        // The order here is the order of the table's rows, which the tests address by number: row
        // 0 is claude-opus-4 and row 2 is claude-haiku-4.
        harness.provider->book = {{entry("claude-opus-4", 15, 75), entry("claude-sonnet-4", 3, 15),
                                   entry("claude-haiku-4", 0.8, 4), entry("opus", 15, 75), entry("sonnet", 3, 15)},
                                  "January 2026", std::nullopt};
        // A copy, so a later change to the book leaves the list that a reset brings back as it
        // was.
        harness.provider->defaults = harness.provider->book;
    }

    // Takes the harness as a parameter because some tests bring their own provider. The pane loads
    // on being shown and has no entries until the answer arrives, so it is handed back after that
    // wait.
    std::unique_ptr<PricingSettingsPane> open(PaneHarness& with) {
        auto pane = std::make_unique<PricingSettingsPane>(*with.model);
        pane->setAttribute(Qt::WA_DontShowOnScreen);
        pane->show();
        // EXPECT is needed here, since gtest's ASSERT macros work only in functions that return
        // void.
        EXPECT_TRUE(waitUntil([&] { return pane->lastTask().isFinished(); }));
        return pane;
    }
    void finish(const PricingSettingsPane& pane) {
        // The last task is asked for anew on each poll, so a later one that the pane starts
        // meanwhile is waited for too.
        EXPECT_TRUE(waitUntil([&] { return pane.lastTask().isFinished(); }));
        ManualScheduler::settle();
    }
    // Counts the lists sent and not the prices changed: each update carries the whole list.
    size_t updates() { return harness.provider->read(harness.provider->priceUpdates).size(); }

    // Types into a cell's editor as a user would and leaves it with Return.
    void type(PricingSettingsPane& pane, int row, int column, const QString& text) {
        QTableView& view = *pane.tableView();
        const QModelIndex index = view.model()->index(row, column);
        view.setCurrentIndex(index);
        view.edit(index);
        // Takes the first line edit found under the view, so no other editor may be open when this
        // runs.
        auto* editor = view.findChild<QLineEdit*>();
        // A failure here leaves this helper but not the test that called it, which carries on.
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        // Setting the text changes just the editor; it is Return that commits the value to the
        // table's model.
        QTest::keyClick(editor, Qt::Key_Return);
        ManualScheduler::settle();
    }
    // Gives the text as displayed, which can be rounded; the pane's entries hold the full value.
    QString shown(const PricingSettingsPane& pane, int row, int column) {
        return pane.tableView()->model()->index(row, column).data().toString();
    }

    PaneHarness harness;
};

}  // namespace

TEST_F(PricingPaneTest, LoadsTheBookAndItsDate) {
    auto pane = open(harness);
    EXPECT_EQ(pane->entries().size(), 5u);
    // Equal lists mean that nothing is waiting to be saved.
    EXPECT_EQ(pane->saved(), pane->entries());
    EXPECT_EQ(pane->defaultsNote(),
              QStringLiteral("Defaults set January 2026 \u2014 estimates at public API rates, not live prices."));
    EXPECT_EQ(shown(*pane, 2, 1), QStringLiteral("0.80"));
    // Filling the table must not pass for an edit, or opening the pane would write the prices
    // back.
    EXPECT_EQ(updates(), 0u);

    // The intro is as tall as its lines at the pane's width, not centred in a guessed height.
    pane->resize(620, 498);
    // Lays the pane out at once, so the heights below belong to the new width.
    pane->layout()->activate();
    const WrappingText* intro = pane->findChildren<WrappingText*>().front();
    EXPECT_EQ(intro->height(), intro->heightForWidth(intro->width()));
}

TEST_F(PricingPaneTest, ADamagedSavedListIsExplainedUntilPricesAreSaved) {
    // This pane is a temporary that is gone at the end of the statement, before the book is
    // altered below.
    EXPECT_TRUE(open(harness)->problemNote().isEmpty());
    harness.provider->book.problem =
        PriceBookProblem {"The built-in prices are in use.", "The price list is not valid: opus has no rates.", "/d/prices.json"};
    auto pane = open(harness);
    // The note joins the headline, the reason and, in brackets, the file's path.
    EXPECT_EQ(pane->problemNote(), QStringLiteral("The built-in prices are in use. The price list is not valid: opus has "
                                                  "no rates. (/d/prices.json)"));
    // The value has to differ from the stored 15, because an unchanged one sends nothing and the
    // note would stay.
    type(*pane, 0, 1, QStringLiteral("3.5"));
    finish(*pane);
    EXPECT_TRUE(pane->problemNote().isEmpty());
}

TEST_F(PricingPaneTest, SendsAnEditOnceWhenItsEditorCloses) {
    auto pane = open(harness);
    type(*pane, 0, 1, QStringLiteral("3.5"));
    finish(*pane);
    EXPECT_EQ(shown(*pane, 0, 1), QStringLiteral("3.50"));
    ASSERT_EQ(updates(), 1u);
    // The first index picks the list that was sent and the second the entry within it.
    EXPECT_EQ(harness.provider->read(harness.provider->priceUpdates)[0][0].input, 3.5);

    type(*pane, 0, 1, QStringLiteral("3.50"));  // no change: nothing is sent
    finish(*pane);
    EXPECT_EQ(updates(), 1u);

    type(*pane, 0, 2, QStringLiteral("0.123456"));
    finish(*pane);
    // The entry keeps all six decimals while the cell rounds to four, so 0.123456 shows as 0.1235;
    // 3.5 above was padded to two.
    EXPECT_EQ(pane->entries()[0].output, 0.123456);
    EXPECT_EQ(shown(*pane, 0, 2), QStringLiteral("0.1235"));

    // Common number parsers accept "nan" and "inf", so refusing them takes more than a check that
    // the text can be read as a number.
    for (const char* bad : {"abc", "nan", "inf"}) {
        type(*pane, 0, 3, QString::fromLatin1(bad));
        finish(*pane);
    }
    // Still the 1.5 derived from the original input of 15: neither the refused texts nor the new
    // input of 3.5 touched it.
    EXPECT_EQ(pane->entries()[0].cacheRead, 1.5);
    EXPECT_EQ(updates(), 2u);
}

TEST_F(PricingPaneTest, LeavingACellForAnotherSendsOnce) {
    auto pane = open(harness);
    QTableView& view = *pane->tableView();
    const QModelIndex input = view.model()->index(1, 1);
    view.setCurrentIndex(input);
    view.edit(input);
    // No Return follows, so the edit is still uncommitted when the next cell is opened.
    view.findChild<QLineEdit*>()->setText(QStringLiteral("4"));
    // The Output cell of the same row takes the focus: the Input editor commits and closes.
    const QModelIndex output = view.model()->index(1, 2);
    view.setCurrentIndex(output);
    view.edit(output);
    finish(*pane);
    // Both the move to another cell and the second editor act on the first one, yet its value is
    // sent once; the Output editor was opened without a change and adds nothing.
    EXPECT_EQ(updates(), 1u);
    EXPECT_EQ(pane->entries()[1].input, 4);
}

// Tab reaches the table once and leaves it, also from a cell's editor (which it commits), and the
// cell the keys act on wears the focus ring; Escape with the table focused closes the window.
TEST_F(PricingPaneTest, TheTableIsOneTabStopThatShowsItsCellAndLetsEscapeClose) {
    // Registered before the window selects the tab, so that the view has a way to build this pane.
    SettingsPanes::add(SettingsPane::pricing, [](AppModel& model, QWidget* parent) -> QWidget* {
        return new PricingSettingsPane(model, parent);
    });
    // The pointer turns null if the window deletes itself on closing, which is why the end of the
    // test accepts either a null or a hidden window and can still delete it.
    QPointer<SettingsWindow> window = new SettingsWindow(*harness.model);
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->view()->select(SettingsPane::pricing);
    window->show();
    // The window system does not activate a window that is kept off the screen, and without an
    // active window the application reports no focus widget.
    QApplication::setActiveWindow(window);
    // The cast is unchecked and relies on the factory above making a PricingSettingsPane for this
    // tab.
    auto* pane = static_cast<PricingSettingsPane*>(window->view()->pane(SettingsPane::pricing));
    finish(*pane);
    PriceTableView& view = *pane->tableView();
    // Counts the table and everything inside it, so focus in an open cell editor is also focus in
    // the table.
    const auto inTable = [&view] {
        QWidget* focused = QApplication::focusWidget();
        return focused == &view || (focused != nullptr && view.isAncestorOf(focused));
    };

    view.setFocus(Qt::TabFocusReason);
    // Arriving by Tab makes the first cell current, so the arrow keys have a place to start from.
    EXPECT_EQ(view.currentIndex(), view.model()->index(0, 0));
    EXPECT_TRUE(view.showsFocusRing());
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(view.currentIndex(), view.model()->index(0, 1));
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_FALSE(inTable());
    EXPECT_FALSE(view.showsFocusRing());
    // Sent to whichever widget took the focus, so the test does not depend on what follows the
    // table.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(inTable());

    // Tab in an open editor: the edit is sent, and the focus is past the table, not in a cell.
    view.edit(view.currentIndex());
    auto* editor = view.findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("9"));
    QTest::keyClick(editor, Qt::Key_Tab);
    finish(*pane);
    EXPECT_FALSE(inTable());
    // The Right key left the current cell at row 0, column 1, and going out and back did not move
    // it, so the 9 is the first entry's input.
    EXPECT_EQ(pane->entries()[0].input, 9);
    EXPECT_EQ(updates(), 1u);

    // No editor is open now, so Escape has no edit to cancel and must get through the table to the
    // window.
    view.setFocus(Qt::BacktabFocusReason);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    delete window.data();
}

TEST_F(PricingPaneTest, RemovesTheSelectedRowsAtOnce) {
    auto pane = open(harness);
    EXPECT_FALSE(pane->removeButton()->isEnabled());
    pane->tableView()->selectRow(1);
    // Adds row 3 to the selection without clearing row 1, which gives a selection with a gap in
    // it.
    pane->tableView()->selectionModel()->select(pane->tableView()->model()->index(3, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(pane->removeButton()->isEnabled());
    pane->removeButton()->click();
    finish(*pane);
    EXPECT_EQ(pane->entries().size(), 3u);
    EXPECT_FALSE(pane->tableView()->selectionModel()->hasSelection());
    // Both rows go in a single update, whose list holds the 3 entries left of 5.
    ASSERT_EQ(updates(), 1u);
    EXPECT_EQ(harness.provider->read(harness.provider->priceUpdates)[0].size(), 3u);
}

TEST_F(PricingPaneTest, AFailedSaveIsCarriedByTheNextAndResetKeepsTheError) {
    auto pane = open(harness);
    harness.provider->edit([](PaneProvider& p) {
        // Stands for the provider's own check: the first negative input refuses the whole list and
        // is named by its pattern.
        p.priceCheck = [](const std::vector<PriceEntry>& entries) {
            for (const PriceEntry& e : entries)
                if (e.input < 0) throw ProviderError::invalidPrices(e.pattern + ": rates must be zero or more.");
        };
    });
    // -1 is a valid number, so the pane accepts it and the refusal comes from the provider.
    type(*pane, 0, 1, QStringLiteral("-1"));
    finish(*pane);
    EXPECT_EQ(pane->message(), std::optional<std::string>("Couldn't save prices: Those prices can't be saved. "
                                                          "claude-opus-4: rates must be zero or more."));
    EXPECT_EQ(pane->entries()[0].input, -1);  // the user's value stays

    pane->reset();
    finish(*pane);
    EXPECT_EQ(pane->entries(), harness.provider->read(harness.provider->defaults).entries);
    // A reset replaces the entries but leaves the message of the failed save in place.
    EXPECT_TRUE(pane->message().has_value());  // until a save succeeds

    // The three edits follow one another without waiting for the saves. The list with -5 would be
    // refused, so the last one has to carry the 2 as well as the 6.
    type(*pane, 0, 1, QStringLiteral("2"));
    type(*pane, 1, 1, QStringLiteral("-5"));
    type(*pane, 1, 1, QStringLiteral("6"));
    finish(*pane);
    EXPECT_EQ(pane->message(), std::nullopt);
    const auto sent = harness.provider->read(harness.provider->priceUpdates);
    // The last list is read, since the test does not fix how many were sent on the way.
    EXPECT_EQ(sent.back()[0].input, 2);
    EXPECT_EQ(sent.back()[1].input, 6);
    EXPECT_EQ(pane->saved(), pane->entries());
}

TEST_F(PricingPaneTest, LoadAndResetFailuresAreSaid) {
    // Set before the pane opens, because showing it starts the load.
    harness.provider->failPriceLoad = true;
    auto pane = open(harness);
    EXPECT_EQ(pane->message(),
              std::optional<std::string>("Couldn't load prices: The usage database could not be read. prices unreadable"));
    EXPECT_TRUE(pane->entries().empty());
    // The two spaces surround the date, which is empty because no book was loaded.
    EXPECT_EQ(pane->defaultsNote(), QStringLiteral("Defaults set  \u2014 estimates at public API rates, not live prices."));
    harness.provider->edit([](PaneProvider& p) { p.failPriceReset = true; });
    // The reset fails by its own flag, and its message takes the place of the one about loading.
    pane->reset();
    finish(*pane);
    EXPECT_EQ(pane->message(), std::optional<std::string>(
                                   "Couldn't reset prices: The usage database could not be read. defaults missing"));
}

TEST_F(PricingPaneTest, EachShowingStartsEmptyAndReadsTheBookAsItIsThen) {
    harness.provider->failPriceLoad = true;
    auto pane = open(harness);
    ASSERT_TRUE(pane->message().has_value());
    // The prices change elsewhere (the command-line tool) while another tab shows.
    pane->hide();
    // The failure is lifted and the book replaced in one step while the pane is hidden, so the
    // next load sees both changes.
    harness.provider->edit([](PaneProvider& p) {
        p.failPriceLoad = false;
        p.book = {{entry("claude-opus-5", 5, 25)}, "June 2026", std::nullopt};
    });
    pane->show();
    // Checked straight after show(), before the new load is waited for: the old error and date
    // must already be gone.
    EXPECT_TRUE(pane->entries().empty());
    EXPECT_EQ(pane->message(), std::nullopt);
    EXPECT_EQ(pane->defaultsNote(), QStringLiteral("Defaults set  \u2014 estimates at public API rates, not live prices."));
    finish(*pane);
    ASSERT_EQ(pane->entries().size(), 1u);
    EXPECT_EQ(shown(*pane, 0, 1), QStringLiteral("5.00"));
    EXPECT_EQ(pane->saved(), pane->entries());
    EXPECT_EQ(pane->defaultsNote(),
              QStringLiteral("Defaults set June 2026 \u2014 estimates at public API rates, not live prices."));
    // One load for each of the two showings, the failed one included; hiding the pane adds none.
    EXPECT_EQ(harness.provider->read(harness.provider->priceLoads), 2);
    EXPECT_EQ(updates(), 0u);
}

TEST_F(PricingPaneTest, AnEditOpenWhenThePaneGoesAwayIsSentAndTheNextShowingReadsItBack) {
    auto pane = open(harness);
    QTableView& view = *pane->tableView();
    const QModelIndex input = view.model()->index(0, 1);
    view.setCurrentIndex(input);
    view.edit(input);
    view.findChild<QLineEdit*>()->setText(QStringLiteral("4"));
    // Set before the pane is hidden, because hiding commits the open cell and starts the save that
    // is to be held.
    harness.provider->edit([](PaneProvider& p) { p.holdPriceSaves = true; });
    pane->hide();
    ASSERT_TRUE(waitUntil([&] { return updates() == 1u; })) << "the open cell was not sent";
    // Back on the tab while the edit is still being written: the book is read after it.
    pane->show();
    // This wait is meant to run out: the count must stay at the 1 from opening while the save is
    // held. A load let through now could bring back the old 15.
    EXPECT_FALSE(waitUntil([&] { return harness.provider->read(harness.provider->priceLoads) > 1; }, 100));
    harness.provider->release(&PaneProvider::holdPriceSaves);
    finish(*pane);
    ASSERT_EQ(pane->entries().size(), 5u);
    // The pane emptied itself when shown again, so this 4 has come back from the provider and is
    // not left over from the edit.
    EXPECT_EQ(pane->entries()[0].input, 4);
    EXPECT_EQ(pane->saved(), pane->entries());
    EXPECT_EQ(updates(), 1u);
}

TEST_F(PricingPaneTest, ALoadThatAnswersAfterThePaneWentAwayChangesNothing) {
    auto pane = open(harness);
    // Set after the first load has finished, so it holds the one that the next showing starts.
    harness.provider->edit([](PaneProvider& p) { p.holdPriceLoads = true; });
    pane->hide();
    pane->show();
    // Until the book is in, an added row would be the whole list sent to the provider.
    EXPECT_FALSE(pane->addButton()->isEnabled());
    // Clicking a disabled button does nothing; the count of 0 updates further down confirms that
    // no list was sent.
    pane->addButton()->click();
    // The second load must have reached the provider before the pane is hidden, or there would be
    // no late answer to test.
    ASSERT_TRUE(waitUntil([&] { return harness.provider->read(harness.provider->priceLoads) == 2; }));
    pane->hide();
    // The book gets a recognisable entry before the release, so a late answer that was wrongly
    // applied would show up in the pane.
    harness.provider->edit([](PaneProvider& p) { p.book.entries = {entry("late", 1, 2)}; });
    harness.provider->release(&PaneProvider::holdPriceLoads);
    finish(*pane);
    EXPECT_TRUE(pane->entries().empty());
    EXPECT_EQ(pane->message(), std::nullopt);
    EXPECT_EQ(updates(), 0u);

    // The dropped answer does not block a new one: this showing loads again, takes the entry and
    // enables adding.
    pane->show();
    finish(*pane);
    ASSERT_EQ(pane->entries().size(), 1u);
    EXPECT_EQ(pane->entries()[0].pattern, "late");
    EXPECT_TRUE(pane->addButton()->isEnabled());
}

TEST_F(PricingPaneTest, AnotherProviderBringsItsOwnPrices) {
    auto other = std::make_shared<PaneProvider>();
    other->book = {{entry("demo-model", 1, 2)}, "March 2026", std::nullopt};
    // Starts on the fixture's provider; the function passed along supplies the other one when demo
    // mode is switched on.
    PaneHarness switching(harness.provider, [other](bool) { return other; });
    auto pane = open(switching);
    ASSERT_EQ(pane->entries().size(), 5u);
    // The pane stays open throughout, so it has to notice the new provider without being shown
    // again.
    switching.model->setDemoMode(true);
    finish(*pane);
    ASSERT_EQ(pane->entries().size(), 1u) << "an edit now would send the old provider's list to the new one";
    EXPECT_EQ(pane->entries()[0].pattern, "demo-model");
    EXPECT_EQ(pane->saved(), pane->entries());
}

TEST_F(PricingPaneTest, SecondAddWithTheLiveProviderIsADuplicate) {
    // Declared first and so destroyed last: the pane and the provider are gone before the folder
    // holding the database is deleted.
    QTemporaryDir folder;
    LiveProvider::Options options;
    options.databaseURL = std::filesystem::path(folder.path().toStdString()) / "usage.sqlite";
    PaneHarness live(std::make_shared<LiveProvider>(LiveSettingsStore(freshSuite()), options));
    auto pane = open(live);
    // The number of built-in prices is read and not written down, so the test keeps working when
    // that list changes.
    const size_t builtIn = pane->entries().size();
    ASSERT_GT(builtIn, 0u);

    pane->addButton()->click();
    finish(*pane);
    EXPECT_EQ(pane->message(), std::nullopt);
    EXPECT_EQ(pane->entries().back().pattern, "new-model");
    // Rows count from 0, so the added one stands at the former size: after 5 entries it would be
    // row 5. Its zero rates pass the provider's check.
    EXPECT_EQ(shown(*pane, static_cast<int>(builtIn), 1), QStringLiteral("0.00"));

    pane->addButton()->click();
    finish(*pane);
    EXPECT_EQ(pane->message(), std::optional<std::string>("Couldn't save prices: Those prices can't be saved. "
                                                          "new-model appears more than once."));
    // The refused row stays in the table for the user to correct, which is why the size grows by
    // 2.
    EXPECT_EQ(pane->entries().size(), builtIn + 2);

    // Clears the pattern of the second added row; the pane lets the empty text through and the
    // provider refuses it with a reason of its own.
    type(*pane, static_cast<int>(builtIn + 1), 0, QString());
    finish(*pane);
    EXPECT_EQ(pane->message(), std::optional<std::string>("Couldn't save prices: Those prices can't be saved. "
                                                          "An entry has an empty pattern."));
    // A pattern that is neither empty nor taken makes the whole list valid again, and the save
    // that succeeds clears the message.
    type(*pane, static_cast<int>(builtIn + 1), 0, QStringLiteral("my-model"));
    finish(*pane);
    EXPECT_EQ(pane->message(), std::nullopt);
}
