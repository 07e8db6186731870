#include "support/AppTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>

#include <gtest/gtest.h>

// Every application test runs offscreen in a home of its own.
TEST(AppHarness, RunsOffscreenInAPrivateHome) {
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_TRUE(QDir::homePath().startsWith(QDir::tempPath()));
    EXPECT_TRUE(qEnvironmentVariable("XDG_CONFIG_HOME").startsWith(QDir::homePath()));
}
