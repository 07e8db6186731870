/*
 * Runs the icon export into temporary folders and checks both of its results: the returned code, 0
 * or 1, and the text written to the given stream. A written icon is read back through QImage, so
 * success also means that the file can be decoded.
 */
#include "Shell/IconExporter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "QuendarCore/Store/StoreTestSupport.h"

using quendar::app::IconExporter::run;

namespace {

TEST(IconExport, WritesTheIconIntoNewFoldersAndReplacesIt) {
    quendar::core::testing::TempFolder folder;
    // None of these three levels exists yet, so the export has to create them all.
    const auto target = folder.path() / "x/y/z";
    std::ostringstream errors;
    ASSERT_EQ(run(target, errors), 0);
    EXPECT_EQ(errors.str(), "");
    const QImage first(QString::fromStdString((target / "icon_1024.png").string()));
    EXPECT_EQ(first.size(), QSize(1024, 1024));
    // The corners stay clear around the rounded plate.
    EXPECT_EQ(first.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(first.pixelColor(512, 512).alpha(), 255);

    // Puts three bytes that are no image in the icon's place. The temporary stream closes at the
    // end of the statement, so they are on disk before the second run.
    std::ofstream(target / "icon_1024.png") << "old";
    ASSERT_EQ(run(target, errors), 0);
    EXPECT_EQ(QImage(QString::fromStdString((target / "icon_1024.png").string())).size(), QSize(1024, 1024));
}

TEST(IconExport, AFolderUnderARegularFileFails) {
    quendar::core::testing::TempFolder folder;
    std::ofstream(folder.path() / "file") << "x";
    std::ostringstream errors;
    EXPECT_EQ(run(folder.path() / "file/icons", errors), 1);
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(errors.str().rfind("icon export failed: ", 0), 0u) << errors.str();
    EXPECT_NE(errors.str().find("Not a directory"), std::string::npos) << errors.str();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "file/icons/icon_1024.png"));
}

TEST(IconExport, AnUnwritableFolderReportsTheWriteError) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    quendar::core::testing::TempFolder folder;
    const auto locked = folder.path() / "locked";
    std::filesystem::create_directories(locked);
    // Without the write right the folder can be entered and listed, but no file can be created in
    // it.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::ostringstream errors;
    EXPECT_EQ(run(locked, errors), 1);
    EXPECT_NE(errors.str().find("icon export failed: could not write"), std::string::npos) << errors.str();
    // Gives the rights back before the temporary folder is removed.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

}  // namespace
