// The login item as an autostart entry: where it lives, what it runs, and its states.
#include "Model/LoginItem.h"

#include "support/ScopedEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quendar::app;
using quendar::app::test::ScopedEnvironment;

namespace {

// Returns the value of the Exec line. The match begins at the newline before "Exec=", so the value
// starts 6 characters on, and the search for its end starts at start + 1 to step over that first
// newline. With a match at 10 and the next newline at 20, the value is the 4 characters from 16.
// The entry must have an Exec line, and not as its first line.
std::string execLine(const std::string& entry) {
    const size_t start = entry.find("\nExec=");
    return entry.substr(start + 6, entry.find('\n', start + 1) - start - 6);
}

}  // namespace

TEST(LoginItemTest, LivesInTheAutostartFolder) {
    {
        ScopedEnvironment config("XDG_CONFIG_HOME", "/tmp/cfg");
        EXPECT_EQ(LoginItem::defaultEntryFile(), "/tmp/cfg/autostart/org.quendar.QuendarMeter.desktop");
    }
    ScopedEnvironment home("HOME", "/home/me");
    // An empty or relative XDG_CONFIG_HOME counts as unset, so the folder falls back to .config
    // under HOME.
    for (const char* unusable : {"", "relative/cfg"}) {
        ScopedEnvironment config("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(LoginItem::defaultEntryFile(), "/home/me/.config/autostart/org.quendar.QuendarMeter.desktop");
    }
}

TEST(LoginItemTest, RegistersAndUnregisters) {
    QTemporaryDir folder;
    // The temporary folder starts empty, so registering also has to create the autostart folder.
    const std::filesystem::path file =
        std::filesystem::path(folder.path().toStdString()) / "autostart" / "org.quendar.QuendarMeter.desktop";
    const LoginItem item(file, QStringLiteral("/usr/bin/QuendarMeter"));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    item.unregisterItem();  // nothing to remove

    item.registerItem();
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=QuendarMeter\n")) << text;
    EXPECT_EQ(execLine(text), "/usr/bin/QuendarMeter");

    item.unregisterItem();
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_EQ(LoginItem::toString(LoginItem::Status::enabled), "enabled");
}

TEST(LoginItemTest, RefusesWithTheReason) {
    QTemporaryDir folder;
    const std::filesystem::path blocked = std::filesystem::path(folder.path().toStdString()) / "autostart";
    // The unnamed stream is closed at the end of this statement, so the plain file is in place
    // before the item tries to use that path as a folder.
    std::ofstream(blocked) << "a file where the folder should be";
    const LoginItem item(blocked / "org.quendar.QuendarMeter.desktop", QStringLiteral("/usr/bin/QuendarMeter"));
    try {
        item.registerItem();
        FAIL() << "registered into a file";
    } catch (const LoginItemError& error) {
        // The message has to name the blocked path, so that the reader can tell what stands in the
        // way.
        EXPECT_NE(std::string(error.what()).find(blocked.string()), std::string::npos) << error.what();
    }
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
}

TEST(LoginItemTest, QuotesTheExecutableAsTheStandardAsks) {
    // The expected values are mostly raw strings, so their backslashes are literal. Two rounds of
    // escaping apply: quoting puts a backslash before a dollar sign, backtick, double quote or
    // backslash, then the entry format doubles each backslash. So $ becomes \\$ and one backslash
    // becomes four. A percent sign is doubled and needs no quotes. A line break becomes \n written
    // out, which keeps the value on one line.
    struct Case {
        const char* path;
        const char* exec;
    };
    const Case cases[] = {
        {"/opt/Quendar Meter/bin/QuendarMeter", R"("/opt/Quendar Meter/bin/QuendarMeter")"},
        {"/opt/$HOME/`x`/QuendarMeter", R"("/opt/\\$HOME/\\`x\\`/QuendarMeter")"},
        {"/opt/say \"hi\"/QuendarMeter", R"("/opt/say \\"hi\\"/QuendarMeter")"},
        {"/opt/100%/QuendarMeter", "/opt/100%%/QuendarMeter"},
        {"/opt/back\\slash/QuendarMeter", R"("/opt/back\\\\slash/QuendarMeter")"},
        {"/opt/line\nbreak/QuendarMeter", R"("/opt/line\nbreak/QuendarMeter")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(execLine(LoginItem::desktopEntry(QString::fromUtf8(c.path))), c.exec) << c.path;
}
