/*
 * Runs both ends of the hand-over in one process: a SingleInstance listens on the test's thread
 * while SingleInstance::handOver runs on a pool thread. Requests are kept in order of arrival and
 * each send finishes before the next starts, so an index in the list stands for one particular
 * launch.
 */
#include "Shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "QuendarCore/Store/StoreTestSupport.h"
#include "support/AppTestSupport.h"

using quendar::app::SingleInstance;
using quendar::app::test::waitUntil;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    quendar::core::testing::TempFolder folder;
    // Declared after folder, whose path its initialiser reads: members are built in order of
    // declaration.
    QString name = QString::fromStdString((folder.path() / "instance").string());
};

// The later launch blocks on its socket, so it runs beside the event loop that answers it.
bool handOverFromAnotherThread(const QString& name, std::optional<std::string> link) {
    // Name and link are copied into the task, so it holds no dangling reference if the wait below
    // gives up first.
    QFuture<bool> sent = QtConcurrent::run([name, link] { return SingleInstance::handOver(name, link); });
    if (!waitUntil([&] { return sent.isFinished(); })) return false;
    return sent.result();
}

TEST_F(SingleInstanceTest, ALaterLaunchHandsOverItsLinkOrAsksToBeShown) {
    std::vector<SingleInstance::Request> requests;
    SingleInstance running(name);
    ASSERT_TRUE(running.listen([&](const SingleInstance::Request& request) { requests.push_back(request); }));

    ASSERT_TRUE(handOverFromAnotherThread(name, std::string("quendarmeter://open?screen=models")));
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 1; }));
    EXPECT_EQ(requests[0].link, "quendarmeter://open?screen=models");
    EXPECT_FALSE(requests[0].refused);

    ASSERT_TRUE(handOverFromAnotherThread(name, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 2; }));
    EXPECT_EQ(requests[1], SingleInstance::Request {});

    // Exactly the limit passes; one byte more is refused, without a word from Qt.
    static std::mutex warningsMutex;
    // Static because a Qt message handler is a plain function pointer and its lambda can capture
    // nothing. The mutex is needed because Qt calls the handler on whichever thread logs, the
    // sending one included.
    static std::vector<std::string> warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        std::lock_guard lock(warningsMutex);
        if (type != QtDebugMsg && type != QtInfoMsg) warnings.push_back(text.toStdString());
    });
    const std::string longest(SingleInstance::longestMessage, 'x');
    ASSERT_TRUE(handOverFromAnotherThread(name, longest));
    // Two characters past longestMessage: the request still arrives, but marked refused and
    // without its link.
    ASSERT_TRUE(handOverFromAnotherThread(name, longest + "yz"));
    ASSERT_TRUE(waitUntil([&] { return requests.size() == 4; }));
    // The condition never holds, so this waits out its limit of 100 while the handler can still
    // catch a late warning.
    waitUntil([] { return false; }, 100);
    // Put back before the lock is taken: a warning logged by this thread under the lock would have
    // the handler lock the same mutex again.
    qInstallMessageHandler(previous);
    std::lock_guard lock(warningsMutex);
    EXPECT_EQ(warnings, std::vector<std::string>{});
    EXPECT_EQ(requests[2].link, longest);
    EXPECT_TRUE(requests[3].refused);
    EXPECT_EQ(requests[3].link, std::nullopt);
}

TEST_F(SingleInstanceTest, NobodyListeningMeansTheLaunchRunsItself) {
    EXPECT_FALSE(SingleInstance::handOver(name, std::string("quendarmeter://open"), 200));
    // A socket file left by a copy that died is taken over.
    QFile(name).open(QIODevice::WriteOnly);
    SingleInstance fresh(name);
    EXPECT_TRUE(fresh.listen([](const SingleInstance::Request&) {}));
    // A second listener on a live one steps back.
    SingleInstance second(name);
    // The listener called fresh is still in scope here and holds the name.
    EXPECT_FALSE(second.listen([](const SingleInstance::Request&) {}));
}

TEST(SingleInstanceName, DependsOnTheDatabaseAndStaysPrivate) {
    EXPECT_NE(SingleInstance::serverName("/a/usage.sqlite"), SingleInstance::serverName("/b/usage.sqlite"));
    EXPECT_EQ(SingleInstance::serverName("/a/usage.sqlite"), SingleInstance::serverName("/a/usage.sqlite"));
    // On Unix Qt takes an absolute local server name as the socket's path; a relative one would go
    // under the temp directory.
    EXPECT_TRUE(QDir::isAbsolutePath(SingleInstance::serverName("/a/usage.sqlite")));
}

}  // namespace
