/*
 * Carries out one snapshot run and turns its result into an exit status. run() sets the
 * appearance, creates the output folder, empties the mode's settings and points the views at them,
 * then hands the settings, the capture and the fixed moment to SnapshotScenes. A std::exception
 * from the folder step onwards becomes one line on the error stream and status 1.
 */
#include "Diagnostics/SnapshotRunner.h"

#include <QString>

#include <exception>
#include <system_error>

#include "Components/ViewPreferences.h"
#include "Diagnostics/SnapshotCapture.h"
#include "Diagnostics/SnapshotScenes.h"
#include "Foundation/LocalDate.h"
#include "Foundation/ZoneClock.h"
#include "Shell/AppearancePreference.h"
#include "Support/UserDefaults.h"

namespace quendar::app::SnapshotRunner {

namespace {

// The views' own settings come from the mode's suite while it runs.
class ViewStorage {
public:
    explicit ViewStorage(UserDefaults& defaults) { ViewPreferences::setStore(&defaults); }
    // Runs on the error path too, so the views keep no pointer to the suite after the run.
    ~ViewStorage() { ViewPreferences::setStore(nullptr); }
    ViewStorage(const ViewStorage&) = delete;
    ViewStorage& operator=(const ViewStorage&) = delete;
};

void createFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error)) return;
    // No error code but still no directory: the message needs a reason all the same.
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    throw std::runtime_error("The folder " + folder.string() + " could not be created: " + error.message() + ".");
}

}  // namespace

int64_t referenceNow() {
    const std::optional<core::LocalDate> day = core::LocalDate::make(2026, 11, 18);
    // The wall time counted as if it were UTC: day 20775 gives 1794960000 and 15:42 adds 56520.
    // The zone then turns that local time into the real instant.
    const int64_t localSeconds = day->daysSinceEpoch() * 86400 + 15 * 3600 + 42 * 60;
    return core::TimeZone::system().firstInstantAtOrAfter(localSeconds) * 1000;
}

UserDefaults& freshDefaults() {
    UserDefaults* suite = UserDefaults::suite(QString::fromLatin1(UserDefaults::standardSuiteName) +
                                              QString::fromLatin1(suiteSuffix));
    UserDefaults& defaults = suite != nullptr ? *suite : UserDefaults::standard();
    defaults.removePersistentDomain();
    return defaults;
}

std::filesystem::path displayedFolder(const std::filesystem::path& directory) {
    std::filesystem::path folder = std::filesystem::absolute(directory).lexically_normal();
    // "/tmp/shots/" still ends in an empty name after normalising, so its parent "/tmp/shots" is
    // taken. A bare root has no relative path and stays as it is.
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    return folder;
}

int run(const std::filesystem::path& directory, LaunchOptions::Appearance appearance, std::ostream& out,
        std::ostream& errors) {
    const std::filesystem::path folder = displayedFolder(directory);
    const Appearance drawn = appearance == LaunchOptions::Appearance::dark ? Appearance::dark : Appearance::light;
    AppearancePreferences::apply(drawn == Appearance::dark ? AppearancePreference::dark : AppearancePreference::light);
    try {
        // Comes first so that a bad path fails before the suite is emptied.
        createFolder(folder);
        UserDefaults& defaults = freshDefaults();
        const ViewStorage storage(defaults);
        const SnapshotCapture capture(drawn, folder);
        SnapshotScenes scenes(capture, defaults, referenceNow());
        const std::vector<QString> names = scenes.renderAll();
        out << "Wrote " << names.size() << " snapshots to " << folder.string() << '\n';
        out.flush();
        return 0;
    } catch (const std::exception& error) {
        errors << "snapshot failed: " << error.what() << '\n';
        errors.flush();
        return 1;
    }
}

}  // namespace quendar::app::SnapshotRunner
