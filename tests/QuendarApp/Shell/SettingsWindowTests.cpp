/*
 * Checks the settings window and the stored light or dark choice. Pane factories go into a
 * registry shared by the whole process, a view builds its tabs and panes from it, and the window
 * around the view sets its own position and height. The keyboard test sends real key presses, so
 * it needs a window that is active. Quit action, registry and application palette are shared
 * state: a test that puts its own factory or callback there should clear it when later tests could
 * notice. Stores are separate, one for each test.
 */
#include "Shell/AppearancePreference.h"
#include "Shell/SettingsWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include "Model/AppModel.h"
#include "Shell/AppCommands.h"
#include "Settings/SettingsForm.h"
#include "Shell/ShellParts.h"
#include "Support/UserDefaults.h"
#include "support/StubProvider.h"

using namespace quendar::app;

namespace {

// The random name keeps values written by one test, or by an earlier run, from reaching another.
UserDefaults& settingsSuite() {
    return *UserDefaults::suite(QStringLiteral("settings-") + QUuid::createUuid().toString(QUuid::Id128));
}

std::unique_ptr<AppModel> makeModel(UserDefaults& defaults) {
    AppModel::Setup setup;
    setup.provider = std::make_shared<test::StubProvider>();
    // The model gets the address, not a copy, so the suite must outlive its use by the model.
    setup.defaults = &defaults;
    return std::make_unique<AppModel>(std::move(setup));
}

TEST(SettingsWindow, TabsInOrderOpeningOnGeneralWithRegisteredPanes) {
    // Stands in for the real pricing pane; its object name proves further down that the view used
    // this factory.
    SettingsPanes::add(SettingsPane::pricing, [](AppModel&, QWidget* parent) {
        auto* pane = new QLabel(QStringLiteral("prices"), parent);
        pane->setObjectName(QStringLiteral("pricing-pane"));
        return pane;
    });
    UserDefaults& defaults = settingsSuite();
    auto model = makeModel(defaults);
    SettingsView view(*model);
    QStringList labels;
    for (int index = 0; index < view.tabBar()->count(); ++index) labels << view.tabBar()->tabText(index);
    // "&" is doubled so that it shows as written, not as a mnemonic mark.
    EXPECT_EQ(labels, QStringList({"General", "Data", "Pricing", "Budgets && Alerts", "About"}));
    EXPECT_EQ(view.selection(), SettingsPane::general);
    EXPECT_EQ(view.width(), SettingsView::fixedWidth);
    EXPECT_EQ(view.pane(SettingsPane::pricing)->objectName(), "pricing-pane");
    view.select(SettingsPane::about);
    EXPECT_EQ(view.selection(), SettingsPane::about);
    // A new view starts on General again.
    EXPECT_EQ(SettingsView(*model).selection(), SettingsPane::general);

    EXPECT_EQ(SettingsPanes::parse("budgets"), SettingsPane::budgets);
    // Names are matched exactly, capitals included.
    EXPECT_EQ(SettingsPanes::parse("Budgets"), std::nullopt);
}

TEST(SettingsWindow, OpensCentredOverTheMainWindowAndWithinTheScreen) {
    const QRect screen(0, 0, 1920, 1176);  // the free area above a 24-point panel
    const QSize size(620, 500);
    struct Case {
        QRect over;
        QPoint expected;
    };
    // Worked through: a 620 by 500 window over one of 980 by 640 is offset by (360 / 2, 140 / 2) =
    // (180, 70). In the second case y would be 770 and is held at 1176 - 500 = 676; in the third x
    // would be 1680 and is held at 1920 - 620 = 1300.
    for (const Case& c : std::vector<Case>{
             {QRect(0, 0, 980, 640), QPoint(180, 70)},           // centred over a window at the top left
             {QRect(400, 700, 980, 640), QPoint(580, 676)},      // one that reaches below the screen: lifted
             {QRect(1500, 300, 980, 640), QPoint(1300, 370)},    // one that runs off the right edge
             {screen, QPoint(650, 338)},                          // the main window hidden: the screen's centre
         }) {
        EXPECT_EQ(SettingsWindow::centredOver(size, c.over, screen), c.expected) << c.over.x() << "," << c.over.y();
    }
}

// The window is as tall as the chosen pane's form wants, so no pane scrolls while the screen has
// room; another pane, or a row that comes, changes its height.
TEST(SettingsWindow, TheWindowTakesTheHeightOfTheChosenPane) {
    // Used by the factories and again later on a pane already on screen, so both ways of gaining
    // rows are covered.
    const auto addSections = [](SettingsForm* pane, int sections) {
        for (int index = 0; index < sections; ++index) {
            auto* section = new FormSection(QStringLiteral("Section %1").arg(index), pane);
            section->addLabeledRow(QStringLiteral("Row"), new QLabel(QStringLiteral("value")));
            pane->addSection(section);
        }
    };
    const auto form = [addSections](int sections) {
        // The factory is called after this lambda has returned, so it must hold the section count
        // by value; a reference would dangle.
        return [addSections, sections](AppModel&, QWidget* parent) {
            auto* pane = new SettingsForm(380, parent);
            addSections(pane, sections);
            return pane;
        };
    };
    SettingsPanes::add(SettingsPane::general, form(12));
    SettingsPanes::add(SettingsPane::about, form(1));
    UserDefaults& defaults = settingsSuite();
    auto model = makeModel(defaults);
    SettingsWindow window(*model);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A pane shows whole when its content is no taller than the viewport. The cast holds for
    // General and About because the factories above return a SettingsForm; don't use it for
    // another pane.
    const auto wholeForm = [&window](SettingsPane pane) {
        auto* shown = static_cast<SettingsForm*>(window.view()->pane(pane));
        return shown->isVisible() && shown->widget()->height() <= shown->viewport()->height();
    };
    // The size settles through the event loop, so the check is repeated until it holds; the height
    // is read after that, not before.
    EXPECT_TRUE(QTest::qWaitFor([&] { return wholeForm(SettingsPane::general); }));
    const int tall = window.height();

    window.view()->select(SettingsPane::about);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.height() < tall; }));
    EXPECT_TRUE(wholeForm(SettingsPane::about));
    EXPECT_GE(window.view()->pane(SettingsPane::about)->height(), 380);  // the form's minimum stands

    const int shortHeight = window.height();
    auto* about = static_cast<SettingsForm*>(window.view()->pane(SettingsPane::about));
    // Rows are added while the pane is showing, without a new selection, and the window must grow
    // by itself.
    addSections(about, 8);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.height() > shortHeight; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return wholeForm(SettingsPane::about); }));

    // The registry outlives this test, so the two forms are replaced with empty factories, or
    // later tests would get them.
    SettingsPanes::add(SettingsPane::general, {});
    SettingsPanes::add(SettingsPane::about, {});
}

// The File menu holding Quit and Close Window belongs to the main window; Settings is often open
// from the tray with that window closed, and the keys must act there too, once.
TEST(SettingsWindow, QuitAndCloseWindowKeysActOnceWhetherTheMainWindowShowsOrNot) {
    UserDefaults& defaults = settingsSuite();
    auto model = makeModel(defaults);
    int quits = 0;
    // The menu's callback below adds to the same counter, so a key press that reached both routes
    // would count two.
    ShellActions::setQuit([&quits] { ++quits; });
    const auto open = [&model] {
        // The pointer becomes null when the window is deleted, which is how the test learns that
        // closing has finished.
        QPointer<SettingsWindow> settings = new SettingsWindow(*model);
        // A field that has the focus, as a price cell being edited does.
        auto* field = new QLineEdit(settings->view()->pane(SettingsPane::general));
        settings->show();
        settings->activateWindow();
        // Keyboard focus needs an active window, so this wait has to come before setFocus().
        EXPECT_TRUE(QTest::qWaitForWindowActive(settings));
        field->setFocus();
        return std::pair {settings, field};
    };
    for (const bool mainShown : {false, true}) {
        SCOPED_TRACE(mainShown ? "main window shown" : "main window closed");
        QMainWindow main;
        // The commands exist in both rounds, even when the main window is never shown, as when the
        // user has closed it.
        AppCommands commands(*model, *main.menuBar(), AppCommands::Callbacks {{}, {}, [&quits] { ++quits; }});
        if (mainShown) {
            main.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        }

        auto [settings, field] = open();
        QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&settings] { return settings.isNull(); }));
        // Ctrl+W must close Settings alone and leave the main window as it was.
        EXPECT_EQ(main.isVisible(), mainShown);
        // Does nothing when the window has deleted itself, since deleting null is allowed;
        // otherwise it keeps a leftover window out of the next step.
        delete settings.data();

        std::tie(settings, field) = open();
        // Starts from zero so that the count below covers this one key press.
        quits = 0;
        QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(quits, 1);
        delete settings.data();
    }
    // The callback refers to the local counter, so it must go before the counter does.
    ShellActions::setQuit({});
}

TEST(Appearance, OnlyTheExactWordsChooseLightOrDark) {
    UserDefaults& defaults = settingsSuite();
    const QString key = QString::fromLatin1(AppearancePreferences::key);
    EXPECT_EQ(AppearancePreferences::stored(defaults), AppearancePreference::system);
    for (const auto& [text, expected] : std::vector<std::pair<QString, AppearancePreference>>{
             {"dark", AppearancePreference::dark},
             {"light", AppearancePreference::light},
             {"system", AppearancePreference::system},
             {"Dark", AppearancePreference::system},
             {"sepia", AppearancePreference::system}}) {
        defaults.setString(key, text);
        EXPECT_EQ(AppearancePreferences::stored(defaults), expected) << text.toStdString();
    }
    // The flag tells whether the system is dark, and it counts only for the system choice; light
    // and dark override it.
    EXPECT_EQ(AppearancePreferences::effective(AppearancePreference::system, true), Appearance::dark);
    EXPECT_EQ(AppearancePreferences::effective(AppearancePreference::light, true), Appearance::light);
    EXPECT_EQ(AppearancePreferences::effective(AppearancePreference::dark, false), Appearance::dark);
}

TEST(Appearance, AStoredChoiceRepaintsEveryWindow) {
    UserDefaults& defaults = settingsSuite();
    defaults.setString(QString::fromLatin1(AppearancePreferences::key), QStringLiteral("dark"));
    AppearancePreferences::applyStored(defaults);
    EXPECT_EQ(Palette::appearanceOf(QApplication::palette()), Appearance::dark);
    QWidget window;
    EXPECT_EQ(Palette::appearanceOf(&window), Appearance::dark);
    // The window already exists now, so this covers a live change, whereas the first half covered
    // a window created afterwards.
    defaults.setString(QString::fromLatin1(AppearancePreferences::key), QStringLiteral("light"));
    AppearancePreferences::applyStored(defaults);
    // Lets pending events run, so that the window has received the change before its palette is
    // read.
    QCoreApplication::processEvents();
    EXPECT_EQ(Palette::appearanceOf(&window), Appearance::light);
    EXPECT_EQ(AppearancePreferences::current(), Appearance::light);
}

}  // namespace
