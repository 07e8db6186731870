// The application's entry: the launch switches choose a one-shot mode (icon export and the
// diagnostic modes) or the application; a second launch hands its link to the running copy.
#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "Shell/AppShell.h"
#include "Shell/LaunchModes.h"
#include "Shell/LaunchOptions.h"
#include "Shell/MainThreadWatchdog.h"
#include "Shell/MainWindow.h"
#include "Shell/PartRegistry.h"
#include "Shell/SingleInstance.h"
#include "Shell/TerminationSignals.h"
#include "Support/AppTrace.h"
#include "Support/MemoryUpkeep.h"

namespace {

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void nameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("QuendarMeter"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quendar.org"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("QuendarMeter"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quendar.QuendarMeter"));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quendar::app;
    // A write past the file-size limit (ulimit -f) fails with EFBIG and is reported as a full
    // disk is, instead of ending the process with the data and window it holds.
    std::signal(SIGXFSZ, SIG_IGN);
    MemoryUpkeep::prepareProcess();
    // First of all: the trace switch is decided from these arguments at its first read.
    AppTrace::initialize(argc, argv);
    const std::vector<std::string> arguments(argv, argv + argc);
    const LaunchOptions options = LaunchOptions::parse(arguments);
    registerApplicationParts();

    if (const std::optional<LaunchMode> mode = chooseLaunchMode(options)) {
        // The modes only render or print: without a display they draw offscreen.
        if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        nameApplication();
        MemoryUpkeep memory;
        const int status = runLaunchMode(*mode, options, LaunchModeTable::shared(), std::cerr);
        MainThreadWatchdog::stopRunning();
        return status;
    }

    // Qt would abort with a hint to reinstall; say what is missing instead.
    if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::cerr << "QuendarMeter: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "The command-line tool quendarmeter reads the same usage without one.\n";
        return 1;
    }
    QApplication application(argc, argv);
    nameApplication();
    QApplication::setQuitOnLastWindowClosed(false);
    MemoryUpkeep memory;

    const std::optional<std::string> link = linkArgument(arguments);
    const std::filesystem::path database = AppShell::defaultDatabase();
    const QString instanceName = SingleInstance::serverName(database);
    if (SingleInstance::handOver(instanceName, link)) return 0;

    int status = 0;
    // Listening until the process ends: a launch meanwhile, shutdown included, hands its link to
    // this copy (which no longer answers it) instead of opening the same database a second time.
    SingleInstance instance(instanceName);
    {
        AppShell::Environment environment;
        environment.databasePath = database;
        AppShell shell(options, environment);
        instance.listen([&shell](const SingleInstance::Request& request) {
            if (request.refused)
                shell.open(std::string());
            else if (request.link)
                shell.open(*request.link);
            else
                shell.showMainWindow();
        });
        TerminationSignals::install([&shell] { shell.quit(); });

        if (link) shell.model().open(*link);
        shell.showMainWindow();
        shell.start();
        status = QApplication::exec();
        MainThreadWatchdog::stopRunning();
        instance.ignoreRequests();  // the shell goes first
    }
    AppTrace::log("terminated cleanly");
    return status;
}
