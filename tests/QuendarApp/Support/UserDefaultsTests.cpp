/*
 * Checks a settings store kept as one JSON file per suite name. Values are set through the store
 * and read back through it, through a second suite on a copied file, or by parsing the file
 * directly, so memory and disk are checked apart. Files prepared by a test are written before
 * their suite is first opened. Other cases cover writes from several threads, change signals, and
 * registered defaults that lie beneath the stored values.
 */
#include "Support/UserDefaults.h"
#include "support/AppTestSupport.h"

#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

using quendar::app::UserDefaults;
using quendar::app::test::waitUntil;
using Json = nlohmann::json;

namespace {

// Every test takes suites of its own: the store of a suite lives as long as the process.
QString freshSuite(const char* name) {
    // The running test's name is part of the suite name, so two tests may use the same short name
    // without sharing a store.
    return QStringLiteral("test.") + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
           QLatin1Char('.') + QString::fromLatin1(name);
}

Json readJson(const std::filesystem::path& file) {
    // A missing or broken file makes the parse throw, which fails the calling test.
    std::ifstream stream(file);
    return Json::parse(stream);
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    // The folder may not exist yet when a test writes its file before opening a store.
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the full text is on disk before
    // the caller goes on.
    std::ofstream(file) << text;
}

}  // namespace

TEST(UserDefaults, OneStorePerSuiteFileInItsFolder) {
    UserDefaults& standard = UserDefaults::standard();
    // Looking up the standard suite by its name must give the same object, not a second store on
    // the same file.
    EXPECT_EQ(UserDefaults::suite(QStringLiteral("org.quendar.QuendarMeter")), &standard);
    EXPECT_EQ(standard.file(), std::filesystem::path(qEnvironmentVariable("XDG_CONFIG_HOME").toStdString()) /
                                   "QuendarMeter" / "org.quendar.QuendarMeter.json");
    UserDefaults* tour = UserDefaults::suite(QStringLiteral("org.quendar.QuendarMeter.tour"));
    ASSERT_NE(tour, nullptr);
    EXPECT_EQ(UserDefaults::suite(QStringLiteral("org.quendar.QuendarMeter.tour")), tour);
    EXPECT_EQ(tour->file().filename(), "org.quendar.QuendarMeter.tour.json");
    // A name that cannot serve as a plain file name gives null instead of a store.
    for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_EQ(UserDefaults::suite(QString::fromLatin1(bad)), nullptr) << bad;
}

TEST(UserDefaults, ValuesKeepTheirKindThroughTheFile) {
    UserDefaults& writer = *UserDefaults::suite(freshSuite("writer"));
    // The length is given because the text holds a zero byte: 12 characters of JSON, then 0 and
    // 0xff. The last byte is not valid UTF-8, so these bytes cannot go into a JSON string
    // unchanged.
    const QByteArray bytes("{\"filter\":1}\0\xff", 14);
    writer.setData("state", bytes);
    writer.setString("appearance", QStringLiteral("dark ☾"));
    writer.setNumber("panel.sessionWidth", 412.5);
    // JSON has no number for infinity, so the store needs a form of its own to bring it back.
    writer.setNumber("odd", INFINITY);
    writer.setBool("quendarmeter.filtersOpen", true);
    writer.setStringList("quendarmeter.dismissedInsights", {QStringLiteral("a"), QStringLiteral("b")});
    writer.setStringList("empty", {});

    // A second suite opened on a copy of the file reads what the first wrote.
    const QString copyName = freshSuite("copy");
    // The copy must be in place before its suite is opened, and copy_file throws if the target
    // already exists, so the test expects a fresh settings folder.
    std::filesystem::copy_file(writer.file(), UserDefaults::folder() / (copyName.toStdString() + ".json"));
    const UserDefaults& reader = *UserDefaults::suite(copyName);
    EXPECT_EQ(reader.data("state"), bytes);
    EXPECT_EQ(reader.string("appearance"), QStringLiteral("dark ☾"));
    EXPECT_EQ(reader.number("panel.sessionWidth"), 412.5);
    EXPECT_EQ(reader.number("odd"), INFINITY);
    EXPECT_EQ(reader.boolean("quendarmeter.filtersOpen"), true);
    EXPECT_EQ(reader.stringList("quendarmeter.dismissedInsights"), (QStringList {"a", "b"}));
    // A stored empty list comes back as a list, not as absent.
    EXPECT_EQ(reader.stringList("empty"), QStringList());

    // A value of another kind reads as absent.
    EXPECT_EQ(reader.string("state"), std::nullopt);
    EXPECT_EQ(reader.data("appearance"), std::nullopt);
    // A number is not converted to a boolean.
    EXPECT_EQ(reader.boolean("panel.sessionWidth"), std::nullopt);
    EXPECT_EQ(reader.stringList("appearance"), std::nullopt);
    EXPECT_FALSE(reader.flag("missing"));
}

TEST(UserDefaults, ValuesItCannotReadStayInTheFileAndReadAsAbsent) {
    const QString name = freshSuite("foreign");
    writeText(UserDefaults::folder() / (name.toStdString() + ".json"),
              R"({"mixed": ["a", 1], "null": null, "object": {"x": 1}, "data": {"data": "***"}})");
    UserDefaults& store = *UserDefaults::suite(name);
    EXPECT_EQ(store.stringList("mixed"), std::nullopt);
    EXPECT_EQ(store.value("mixed"), std::nullopt);
    EXPECT_EQ(store.value("object"), std::nullopt);
    EXPECT_EQ(store.data("data"), std::nullopt);
    // The key counts as present even though its value is null.
    EXPECT_TRUE(store.contains("null"));

    // This write rewrites the file, and the values the store could not read must come through it
    // unchanged.
    store.setBool("new", true);
    const Json file = readJson(store.file());
    EXPECT_EQ(file["mixed"], Json::parse(R"(["a", 1])"));
    EXPECT_EQ(file["object"], Json::parse(R"({"x": 1})"));
    EXPECT_EQ(file["new"], true);
}

TEST(UserDefaults, ADamagedFileStartsEmptyAndIsReplacedByTheNextWrite) {
    const QString name = freshSuite("damaged");
    // The text ends in the middle of an object, so it does not parse.
    writeText(UserDefaults::folder() / (name.toStdString() + ".json"), "{\"half\": ");
    UserDefaults& store = *UserDefaults::suite(name);
    EXPECT_TRUE(store.keys().isEmpty());
    store.setString("k", "v");
    // Nothing of the damaged text is left: the file holds the new key alone.
    EXPECT_EQ(readJson(store.file()), Json::parse(R"({"k": "v"})"));
}

// The fault behind lost dismissals: writers of different keys, on different threads or in
// another process, must never drop each other's values.
TEST(UserDefaults, WritersOfDifferentKeysKeepEachOthersValues) {
    UserDefaults& store = *UserDefaults::suite(freshSuite("shared"));
    // The prefixes keep the two key sets apart, card.0 to card.99 and alert.0 to alert.99, so 200
    // keys must remain. A writer that saved a stale copy of the whole file would lose some.
    auto writeMany = [&store](const char* prefix) {
        for (int index = 0; index < 100; ++index)
            store.setBool(QString::fromLatin1(prefix) + QString::number(index), true);
    };
    std::thread first(writeMany, "card.");
    std::thread second(writeMany, "alert.");
    // Both writers must be finished before the file is read and counted.
    first.join();
    second.join();
    EXPECT_EQ(readJson(store.file()).size(), 200u);

    // Another process adds a key to the file; the next write here keeps it and announces it.
    QSignalSpy spy(&store, &UserDefaults::changed);
    Json onDisk = readJson(store.file());
    // The braces make a one-element JSON array, not a string.
    onDisk["quendarmeter.dismissedInsights"] = {"i1"};
    writeText(store.file(), onDisk.dump());
    store.setBool("quendarmeter.filtersOpen", true);
    const Json after = readJson(store.file());
    EXPECT_EQ(after["quendarmeter.dismissedInsights"], Json::parse(R"(["i1"])"));
    EXPECT_EQ(after["quendarmeter.filtersOpen"], true);
    // The merged key is also visible in memory, without opening the suite again.
    EXPECT_EQ(store.stringList("quendarmeter.dismissedInsights"), QStringList {"i1"});
    QStringList announced;
    for (const auto& arguments : spy) announced.push_back(arguments.at(0).toString());
    // The key found on disk is announced before the key being set. No event loop runs in between,
    // so both signals must be sent during the setBool call.
    EXPECT_EQ(announced, (QStringList {"quendarmeter.dismissedInsights", "quendarmeter.filtersOpen"}));
}

TEST(UserDefaults, AnnouncesAChangedKeyOnTheGuiThread) {
    UserDefaults& store = *UserDefaults::suite(freshSuite("signals"));
    QStringList keys;
    QThread* seenOn = nullptr;
    // With no receiver object in the connection, the lambda runs on whichever thread emits the
    // signal, which is what seenOn records.
    QObject::connect(&store, &UserDefaults::changed, [&](const QString& key) {
        keys.push_back(key);
        seenOn = QThread::currentThread();
    });
    std::thread([&store] { store.setString("menuBar.display", "monthCost"); }).join();
    // The write came from another thread, so its signal may arrive after the join; the test stops
    // here if it never does.
    ASSERT_TRUE(waitUntil([&] { return !keys.isEmpty(); }));
    EXPECT_EQ(seenOn, QThread::currentThread());

    store.setString("menuBar.display", "monthCost");  // the same value again: no change
    store.remove("never.set");
    store.remove("menuBar.display");
    QCoreApplication::processEvents();
    // One entry is from the first write and one from the removal. Writing the same value and
    // removing a key that was never set announce nothing.
    EXPECT_EQ(keys, (QStringList {"menuBar.display", "menuBar.display"}));
}

TEST(UserDefaults, RegisteredDefaultsShowWhereNothingIsStoredAndAreNeverWritten) {
    UserDefaults& store = *UserDefaults::suite(freshSuite("registered"));
    store.registerDefaults({{"NSTreatUnknownArgumentsAsOpen", QStringLiteral("NO")}, {"tools.ranking", QStringLiteral("calls")}});
    EXPECT_EQ(store.string("NSTreatUnknownArgumentsAsOpen"), QStringLiteral("NO"));
    // Registered keys are listed although nothing is stored under them.
    EXPECT_EQ(store.keys(), (QStringList {"NSTreatUnknownArgumentsAsOpen", "tools.ranking"}));

    store.setString("tools.ranking", "cost");
    EXPECT_EQ(store.string("tools.ranking"), QStringLiteral("cost"));
    // The file holds the stored value alone; the other registered key is not written.
    EXPECT_EQ(readJson(store.file()), Json::parse(R"({"tools.ranking": "cost"})"));
    store.remove("tools.ranking");
    // Removing the stored value uncovers the registered one again.
    EXPECT_EQ(store.string("tools.ranking"), QStringLiteral("calls"));
    store.remove("NSTreatUnknownArgumentsAsOpen");  // a registered key cannot be removed
    EXPECT_TRUE(store.contains("NSTreatUnknownArgumentsAsOpen"));
}

TEST(UserDefaults, RemovingThePersistentDomainDeletesTheFile) {
    UserDefaults& store = *UserDefaults::suite(freshSuite("selfcheck"));
    store.registerDefaults({{"kept", true}});
    store.setBool("quendarmeter.live.alertAt80", true);
    ASSERT_TRUE(std::filesystem::exists(store.file()));
    QSignalSpy spy(&store, &UserDefaults::changed);

    store.removePersistentDomain();
    EXPECT_FALSE(std::filesystem::exists(store.file()));
    EXPECT_FALSE(store.contains("quendarmeter.live.alertAt80"));
    EXPECT_EQ(store.keys(), QStringList {"kept"});
    // One stored key was lost, so there is one signal; the registered key keeps its value and is
    // not announced.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "quendarmeter.live.alertAt80");
    store.removePersistentDomain();  // no file: nothing happens
}
