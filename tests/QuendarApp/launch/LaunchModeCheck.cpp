// Runs the built application in one of its launch modes, as a user would start it, inside a home
// folder of its own, and checks what it prints and writes:
//   qm_launch_check snapshot <QuendarMeter> light|dark
//   qm_launch_check bench <QuendarMeter>
// Exit 0 when everything holds; otherwise each fault on standard error and exit 1.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <ctime>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "Demo/DemoData.h"
#include "Foundation/ZoneClock.h"

namespace {

// The checks count a fault and go on, so one run can report several; main turns the count into the
// exit status.
int faults = 0;

void fault(const QString& text) {
    ++faults;
    std::cerr << "FAULT: " << text.toStdString() << '\n';
}

struct Run {
    // Stays -1 when the program did not start, ran out of time or crashed, which no expected exit
    // status equals.
    int status = -1;
    QString out;
    QString errors;
};

// The application in a private home, with the given arguments and extra environment.
Run launch(const QString& program, const QStringList& arguments, const QString& home,
           const std::map<QString, QString>& extra, int timeoutMs) {
    // Starts from the caller's environment so that search paths still work, then points each
    // per-user folder into the private home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    // Draws into memory, so the check needs no display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A value set in the caller's shell would otherwise lead the application to a database outside
    // the private home.
    environment.remove(QStringLiteral("QUENDARMETER_DB"));
    environment.remove(QStringLiteral("QUENDARMETER_TRACE"));
    // Comes after the removals, so a check can set QUENDARMETER_DB again on purpose.
    for (const auto& [name, value] : extra) environment.insert(name, value);
    QDir(home).mkpath(QStringLiteral("run"));
    // The XDG runtime folder has to belong to its user alone, and mkpath does not ensure that by
    // itself.
    QFile::setPermissions(home + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir(home).mkpath(QStringLiteral("tmp"));

    QProcess process;
    process.setProcessEnvironment(environment);
    // Relative paths among the arguments, such as "shots/", then end up inside the home.
    process.setWorkingDirectory(home);
    process.start(program, arguments);
    Run run;
    // The timeout covers the wait for the end only; starting has Qt's default limit.
    if (!process.waitForStarted() || !process.waitForFinished(timeoutMs)) {
        fault(QStringLiteral("%1 did not finish: %2").arg(program, process.errorString()));
        process.kill();
        // Waits for the killed process to end before the caller's temporary home is deleted. The
        // returned run still has status -1 and empty output, so the caller's own checks report it
        // too.
        process.waitForFinished();
        return run;
    }
    // After a crash the exit code has no meaning, so it is replaced by -1.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    // What the mode printed, for ctest -V.
    std::cout << run.out.toStdString();
    return run;
}

// Compares the pixels with the top left one and stops at the first that differs; a picture that
// was never drawn has one colour throughout. The image must not be null, because pixel (0, 0) is
// read unconditionally.
bool hasTwoColours(const QImage& image) {
    // With 32 bits for each pixel, a scan line can be read below as an array of QRgb.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            if (line[x] != first) return true;
    }
    return false;
}

// Every picture of a run with its size in points; the summary card only fixes its width.
std::map<QString, QSize> expectedPictures() {
    // The entries add up to 49: 20 for the ten screens and their full versions, 13 up to the empty
    // screens, 6 for loading and refreshing, 3 for the card, the inspector and the dismissed
    // insights, and 7 for filters. The printed line in checkSnapshot names the same number, so a
    // new picture changes both places.
    std::map<QString, QSize> pictures;
    const QSize window(1440, 900);
    const char* screens[] = {"overview", "activity", "models", "projects", "sessions",
                             "agents",   "tools",    "cache",  "budget",   "insights"};
    for (int n = 0; n < 10; ++n) {
        // Pads the number to two digits: n = 0 gives 01-overview and n = 9 gives 10-insights.
        const QString name = QStringLiteral("%1-%2").arg(n + 1, 2, 10, QLatin1Char('0')).arg(QLatin1String(screens[n]));
        pictures[name] = window;
        pictures[name + QStringLiteral("-full")] = QSize(1440, 2100);
    }
    pictures[QStringLiteral("11-session-detail")] = QSize(408, 1600);
    pictures[QStringLiteral("11-session-detail-wide")] = QSize(860, 1180);
    pictures[QStringLiteral("11-session-detail-window")] = window;
    pictures[QStringLiteral("12-command-palette")] = window;
    pictures[QStringLiteral("13-menu-bar")] = QSize(340, 520);
    pictures[QStringLiteral("14-first-run")] = QSize(480, 640);
    for (const char* pane : {"1-general", "2-data", "3-pricing", "4-budgets", "5-about"})
        pictures[QStringLiteral("15-settings-") + QLatin1String(pane)] = QSize(620, 660);
    pictures[QStringLiteral("16-empty-overview")] = window;
    pictures[QStringLiteral("17-empty-sessions")] = window;
    for (const char* screen : {"overview", "activity", "sessions", "agents", "budget"})
        pictures[QStringLiteral("18-loading-") + QLatin1String(screen)] = window;
    pictures[QStringLiteral("18-refreshing-overview")] = window;
    // Height 0 means that the height is not checked.
    pictures[QStringLiteral("19-summary-card")] = QSize(680, 0);
    pictures[QStringLiteral("20-tool-inspector")] = QSize(380, 1080);
    pictures[QStringLiteral("21-insights-dismissed")] = window;
    for (const char* scene : {"23-filters-overview", "24-filters-custom-range", "25-filters-projects",
                              "26-filters-branches", "27-toolbar-active-filters"})
        pictures[QLatin1String(scene)] = window;
    pictures[QStringLiteral("28-filters-narrow-collapsed")] = QSize(980, 640);
    pictures[QStringLiteral("29-filters-narrow-floating")] = QSize(980, 640);
    return pictures;
}

// Runs one snapshot launch and compares three things with expectedPictures: the printed line, the
// list of files, and the size and content of each picture. Faults do not stop it, so a wrong exit
// status is still followed by the file checks.
void checkSnapshot(const QString& program, const QString& appearance) {
    QTemporaryDir home;
    // Anything but the exact word "dark" is treated as a light run, which is started with "Dark".
    const bool dark = appearance == QLatin1String("dark");
    // A relative folder with a trailing slash: the line names it absolute, without the slash.
    // "Dark" is no appearance name: it draws light.
    const QStringList arguments = {QStringLiteral("--snapshot"), QStringLiteral("shots/"), QStringLiteral("--appearance"),
                                   dark ? QStringLiteral("dark") : QStringLiteral("Dark")};
    // Allows ten minutes for the whole set of pictures.
    const Run run = launch(program, arguments, home.path(), {}, 600000);
    const QString folder = QDir(home.path()).filePath(QStringLiteral("shots"));
    if (run.status != 0) fault(QStringLiteral("exit status %1; errors: %2").arg(run.status).arg(run.errors));
    const QString expectedLine = QStringLiteral("Wrote 49 snapshots to %1\n").arg(folder);
    if (run.out != expectedLine) fault(QStringLiteral("printed \"%1\", not \"%2\"").arg(run.out, expectedLine));

    const std::map<QString, QSize> pictures = expectedPictures();
    QStringList written = QDir(folder).entryList(QDir::Files, QDir::Name);
    QStringList wanted;
    for (const auto& [name, size] : pictures) wanted << name + QStringLiteral(".png");
    // The map's order is not the order of the file names. Without the suffix 01-overview comes
    // before 01-overview-full, but with it 01-overview-full.png comes first, because '-' sorts
    // before '.'.
    wanted.sort();
    if (written != wanted) fault(QStringLiteral("files %1").arg(written.join(QLatin1Char(' '))));

    for (const auto& [name, points] : pictures) {
        const QImage image(QDir(folder).filePath(name + QStringLiteral(".png")));
        if (image.isNull()) continue;
        // Pictures have two pixels to a point: a 1440 by 900 window must be 2880 by 1800, and the
        // summary card must be 1360 wide at any height.
        const bool sizeHolds = points.height() == 0 ? image.width() == points.width() * 2 : image.size() == points * 2;
        if (!sizeHolds) fault(QStringLiteral("%1 is %2x%3").arg(name).arg(image.width()).arg(image.height()));
        if (!hasTwoColours(image)) fault(name + QStringLiteral(" is one flat colour"));
    }
    const QImage overview(QDir(folder).filePath(QStringLiteral("01-overview.png")));
    // Samples one pixel, in the middle of the width and four rows above the bottom edge. Lightness
    // runs from 0 to 255, and a value under 128 counts as dark; the result must agree with the
    // appearance asked for.
    if (!overview.isNull() && (overview.pixelColor(overview.width() / 2, overview.height() - 4).lightness() < 128) != dark)
        fault(QStringLiteral("01-overview is not drawn %1").arg(appearance));
}

// Each file's bytes under the folder, by path.
std::map<QString, QByteArray> filesUnder(const QString& folder) {
    // Two of these maps, taken before and after a run, are equal only if no file was added,
    // removed or altered. A folder that does not exist gives an empty map.
    std::map<QString, QByteArray> files;
    // Hidden files and subfolders are included, so a dot file left among the logs shows up as a
    // change.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) files[path] = file.readAll();
    }
    return files;
}

// A session log as Claude Code leaves one: one user line and one assistant line.
void writeSessionLog(const QString& path, const QString& when) {
    // The project folder between the log root and the file is created here, so callers need not
    // prepare it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        fault(QStringLiteral("cannot write %1").arg(path));
        return;
    }
    // The session id in both lines is the file name without its last suffix: 1c2d.jsonl gives
    // 1c2d.
    const QString session = QFileInfo(path).completeBaseName();
    // The line end is a separate ordinary literal, because inside the raw one it would stay a
    // backslash and an n. Both values go into one arg call, so a percent sign in the first is not
    // taken for a placeholder.
    file.write(QStringLiteral(R"({"type":"user","sessionId":"%1","cwd":"/home/ada/work/app","timestamp":"%2","uuid":"u1","message":{"role":"user","content":"hi"}})"
                              "\n")
                   .arg(session, when)
                   .toUtf8());
    file.write(QStringLiteral(R"({"type":"assistant","sessionId":"%1","cwd":"/home/ada/work/app","timestamp":"%2","uuid":"a1","message":{"id":"msg_1","role":"assistant","model":"claude-sonnet-4-5-20250929","content":[{"type":"text","text":"ok"}],"usage":{"input_tokens":10,"output_tokens":20}}})"
                              "\n")
                   .arg(session, when)
                   .toUtf8());
}

QStringList directAndAppPatterns(bool withSession) {
    const char* screens[] = {"overview", "activity", "models", "projects", "sessions",
                             "agents",   "tools",    "cache",  "budget",   "insights"};
    // The order is the order of printing, since expectLines pairs lines and patterns by position.
    // Without a session there are 63: the catalog line, 30 direct screens, the menu bar, 30 app
    // screens and the data version.
    QStringList patterns = {QStringLiteral("bench: catalog models=\\d+ projects=\\d+")};
    for (const char* variant : {"all", "one-project", "all-again"})
        for (const char* screen : screens)
            patterns << QStringLiteral("bench direct %1 %2: \\d+ms items=\\d+").arg(QLatin1String(variant), QLatin1String(screen));
    patterns << QStringLiteral("bench direct menu-bar: \\d+ms");
    // The turn count must start with 1 to 9, so a session with no turns does not match.
    if (withSession) patterns << QStringLiteral("bench direct session-detail \\(largest\\): \\d+ms turns=[1-9]\\d*");
    for (const char* variant : {"all", "one-project", "all-again"})
        for (const char* screen : screens)
            patterns << QStringLiteral("bench app %1 %2: \\d+ms data=yes changes-during=\\d+")
                            .arg(QLatin1String(variant), QLatin1String(screen));
    patterns << QStringLiteral("bench app: data version reached \\d+");
    return patterns;
}

void expectLines(const QString& out, const QStringList& patterns) {
    // Empty parts are skipped, so the final line end does not count as a line.
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() != patterns.size())
        fault(QStringLiteral("%1 lines, not %2:\n%3").arg(lines.size()).arg(patterns.size()).arg(out));
    // Goes up to the shorter of the two lists, so differing counts are reported above without
    // reading past an end. One extra line near the top also shifts the later lines, and they are
    // then reported as well.
    for (qsizetype index = 0; index < std::min(lines.size(), patterns.size()); ++index) {
        // Anchored, so a pattern must cover the whole line and extra text at either end is a
        // fault.
        const QRegularExpression pattern(QRegularExpression::anchoredPattern(patterns[index]));
        if (!pattern.match(lines[index]).hasMatch()) fault(QStringLiteral("line %1: %2").arg(index + 1).arg(lines[index]));
    }
}

// As a new user tries it: the saved log folders (the default ~/.claude/projects) hold a session,
// and no database exists yet. The bench prints its two phases and writes into no log.
void checkBenchOnTheUsersData(const QString& program) {
    QTemporaryDir home;
    const QString logs = QDir(home.path()).filePath(QStringLiteral(".claude/projects"));
    writeSessionLog(logs + QStringLiteral("/-home-ada-work-app/0b6c2f0e-5e1a-4a7e-9a52-6f3d1c2b9e10.jsonl"),
                    QStringLiteral("2026-01-05T10:00:00.000Z"));
    // Taken before the launch, as the state the logs must still have afterwards.
    const std::map<QString, QByteArray> before = filesUnder(logs);
    const Run run = launch(program, {QStringLiteral("--bench-screens")}, home.path(), {}, 600000);
    if (run.status != 0) fault(QStringLiteral("exit status %1; errors: %2").arg(run.status).arg(run.errors));
    // False leaves out the session-detail pattern, so printing that line here would be a fault.
    expectLines(run.out, directAndAppPatterns(false));
    if (filesUnder(logs) != before) fault(QStringLiteral("the bench changed the user's session logs"));
}

// `make bench`'s phases: on a demo database and a log folder inside the scratch folder, with a
// session log of the bench's own; refused outside it.
void checkBenchOnItsScratch(const QString& program) {
    QTemporaryDir home;
    const QString scratch = QDir(home.path()).filePath(QStringLiteral("scratch"));
    // The log folder exists but is empty, so each log found in it at the end came from the bench.
    QDir().mkpath(scratch + QStringLiteral("/logs"));
    const std::filesystem::path database = std::filesystem::path(scratch.toStdString()) / "demo.sqlite";
    const quendar::core::TimeZone zone = quendar::core::TimeZone::system();
    // The day is worked out in the same zone that the demo configuration receives, so the two
    // agree near midnight.
    const quendar::core::LocalDate today = quendar::core::ZoneClock(zone).today(static_cast<double>(std::time(nullptr)));
    // Fills the database before the first launch; the refused runs and the full run are all
    // pointed at it.
    quendar::core::DemoData::populate(database, quendar::core::DemoConfiguration(
                                                    quendar::core::DemoConfiguration::defaultSeed, today, quendar::core::DemoConfiguration::defaultDays, zone));
    // Passed as extra environment, which launch applies after it has removed this variable.
    const std::map<QString, QString> demo = {{QStringLiteral("QUENDARMETER_DB"), QString::fromStdString(database.string())}};

    // A log folder outside the scratch folder (here the user's): refused before anything runs.
    const QString userLogs = QDir(home.path()).filePath(QStringLiteral(".claude/projects"));
    writeSessionLog(userLogs + QStringLiteral("/-home-ada-work-app/1c2d.jsonl"), QStringLiteral("2026-01-05T10:00:00.000Z"));
    const std::map<QString, QByteArray> userFiles = filesUnder(userLogs);
    // The first argument list names a log folder outside the scratch folder; the second names
    // none, and that must be refused too.
    for (const QStringList& arguments : {QStringList {QStringLiteral("--bench-screens"), QStringLiteral("--bench-scratch"), scratch,
                                                      QStringLiteral("--log-root"), userLogs},
                                         QStringList {QStringLiteral("--bench-screens"), QStringLiteral("--bench-scratch"), scratch}}) {
        const Run refused = launch(program, arguments, home.path(), demo, 60000);
        // A refusal needs all three signs: status 64, nothing on standard output, and a message
        // starting with "bench: " on standard error. A launch that never finished has status -1
        // and is reported here as well.
        if (refused.status != 64 || !refused.out.isEmpty() || !refused.errors.contains(QStringLiteral("bench: ")))
            fault(QStringLiteral("outside the scratch folder: status %1, printed \"%2\", errors \"%3\"")
                      .arg(refused.status)
                      .arg(refused.out, refused.errors));
    }
    // One comparison after the loop covers both refused launches.
    if (filesUnder(userLogs) != userFiles) fault(QStringLiteral("a refused bench changed the user's session logs"));

    // The same scratch folder and database as before, now with a log root inside the scratch
    // folder, so this run must go through.
    const Run run = launch(program,
                           {QStringLiteral("--bench-screens"), QStringLiteral("--bench-scratch"), scratch, QStringLiteral("--log-root"),
                            scratch + QStringLiteral("/logs")},
                           home.path(), demo, 600000);
    if (run.status != 0) fault(QStringLiteral("exit status %1; errors: %2").arg(run.status).arg(run.errors));
    // Where a line ends in ok or MISSED, either word is accepted: a slow machine misses a goal
    // without failing this check, which covers the form of the report.
    QStringList patterns = {
        QStringLiteral("bench window launch to first screen with data: \\d+ ms goal<=300 ms \\(window shown at \\d+ ms\\) (ok|MISSED)")};
    // One line for each of the ten screens, holding either a series of timings or the words "none
    // drawn".
    for (const char* screen : {"overview", "activity", "models", "projects", "sessions", "agents", "tools", "cache", "budget", "insights"})
        patterns << QStringLiteral("bench switch to %1:(( [\\d.]+ \\([\\d.]+\\))+ ms| none drawn)").arg(QLatin1String(screen));
    // The live patterns allow a minus sign because the cost at rest is subtracted, which can leave
    // a value below zero. The count of lines that did not show within 5000 ms is fixed at 0, so a
    // single late line is a fault.
    patterns << QStringLiteral("bench switch GUI thread processor time: p90 [\\d.]+ ms \\(median [\\d.]+ ms, max [\\d.]+ ms\\)") <<
        QStringLiteral("bench window cached switch to first paint: p90 [\\d.]+ ms goal<=16 ms \\(median [\\d.]+ ms, max [\\d.]+ ms, "
                       "\\d+ switches, \\d+ not drawn\\) (ok|MISSED)") <<
        QStringLiteral("bench memory peak-after-launch-and-switches: \\d+ MB goal<=200 MB (ok|MISSED)") <<
        QStringLiteral("bench live: CPU per appended line: -?[\\d.]+ ms \\(goal <= 20 ms; the median of 15 lines every 2000 ms less "
                       "the median 2000 ms at rest, [\\d.]+ ms; -?[\\d.]+ ms of it on the GUI thread; mean -?[\\d.]+ ms\\)") <<
        QStringLiteral("bench live: appended line to screen: median \\d+ ms, slowest \\d+ ms, 0 not within 5000 ms \\(goal <= 1000 ms\\)") <<
        QStringLiteral("bench live: resident \\d+ MB at rest, \\d+ MB after the lines \\([-+][\\d.]+ %\\)") <<
        QStringLiteral("bench memory at-rest: \\d+ MB goal<=150 MB (ok|MISSED)") <<
        QStringLiteral("bench memory 10s-after-loads: \\d+ MB goal<=\\d+ MB (ok|MISSED)") <<
        QStringLiteral("bench memory peak: \\d+ MB goal<=200 MB (ok|MISSED)");
    expectLines(run.out, patterns);

    // The lines went into a log the bench made, and only there.
    const std::map<QString, QByteArray> logs = filesUnder(scratch + QStringLiteral("/logs"));
    // Expects exactly one log, inside a -bench-live folder, with 16 line ends. The size is tested
    // first because the first entry of an empty map must not be read.
    if (logs.size() != 1 || !logs.begin()->first.contains(QStringLiteral("/-bench-live/")) ||
        logs.begin()->second.count('\n') != 16)
        fault(QStringLiteral("the scratch logs after the live phase: %1 files").arg(logs.size()));
}

}  // namespace

int main(int argc, char** argv) {
    // Needed for the parsed argument list; no window system is involved, as this program only
    // starts processes and reads files and images.
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Four arguments, because the first is the path of this program.
    if (arguments.size() >= 4 && arguments[1] == QLatin1String("snapshot")) {
        checkSnapshot(arguments[2], arguments[3]);
    } else if (arguments.size() >= 3 && arguments[1] == QLatin1String("bench")) {
        checkBenchOnTheUsersData(arguments[2]);
        // Runs even when the first bench check found faults; each check has a home of its own, so
        // nothing carries over.
        checkBenchOnItsScratch(arguments[2]);
    } else {
        std::cerr << "usage: qm_launch_check snapshot <QuendarMeter> light|dark | bench <QuendarMeter>\n";
        // Wrong usage has its own status, apart from the 1 that reports faults.
        return 64;
    }
    return faults == 0 ? 0 : 1;
}
