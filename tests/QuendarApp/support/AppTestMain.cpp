// The main of every application test: a private home before anything reads it, then a
// QApplication on the offscreen platform, then the tests.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Set here, not only by the runner: a list of variables in the discovered tests' properties
    // reaches them as its first variable alone, and a desktop's own bus would answer the tests.
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qm-test-bus", 1);

    // The user's own settings, data and notifications stay out of reach of every test.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/qm-app-test-XXXXXX"));
    if (!home.isValid()) return 2;
    const QByteArray root = home.path().toUtf8();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    unsetenv("QUENDARMETER_DB");
    unsetenv("QUENDARMETER_TRACE");

    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
