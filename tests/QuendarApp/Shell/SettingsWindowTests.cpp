#include "Shell/AppearancePreference.h"
#include "Shell/SettingsWindow.h"

#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QUuid>

#include <gtest/gtest.h>

#include "Model/AppModel.h"
#include "Support/UserDefaults.h"
#include "support/StubProvider.h"

using namespace quendar::app;

namespace {

UserDefaults& settingsSuite() {
    return *UserDefaults::suite(QStringLiteral("settings-") + QUuid::createUuid().toString(QUuid::Id128));
}

std::unique_ptr<AppModel> makeModel(UserDefaults& defaults) {
    AppModel::Setup setup;
    setup.provider = std::make_shared<test::StubProvider>();
    setup.defaults = &defaults;
    return std::make_unique<AppModel>(std::move(setup));
}

TEST(SettingsWindow, TabsInOrderOpeningOnGeneralWithRegisteredPanes) {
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
    EXPECT_EQ(SettingsPanes::parse("Budgets"), std::nullopt);
}

TEST(SettingsWindow, OpensCentredOverTheMainWindowAndWithinTheScreen) {
    const QRect screen(0, 0, 1920, 1176);  // the free area above a 24-point panel
    const QSize size(620, 500);
    struct Case {
        QRect over;
        QPoint expected;
    };
    for (const Case& c : std::vector<Case>{
             {QRect(0, 0, 980, 640), QPoint(180, 70)},           // centred over a window at the top left
             {QRect(400, 700, 980, 640), QPoint(580, 676)},      // one that reaches below the screen: lifted
             {QRect(1500, 300, 980, 640), QPoint(1300, 370)},    // one that runs off the right edge
             {screen, QPoint(650, 338)},                          // the main window hidden: the screen's centre
         }) {
        EXPECT_EQ(SettingsWindow::centredOver(size, c.over, screen), c.expected) << c.over.x() << "," << c.over.y();
    }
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
    defaults.setString(QString::fromLatin1(AppearancePreferences::key), QStringLiteral("light"));
    AppearancePreferences::applyStored(defaults);
    QCoreApplication::processEvents();
    EXPECT_EQ(Palette::appearanceOf(&window), Appearance::light);
    EXPECT_EQ(AppearancePreferences::current(), Appearance::light);
}

}  // namespace
