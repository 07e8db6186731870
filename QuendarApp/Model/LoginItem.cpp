/*
 * Builds the autostart entry's path and text, then writes, deletes or looks for that file.
 * forThisApplication() joins the default path with the running executable; registerItem() passes
 * the executable through desktopEntry(), which quotes it for the command line and then escapes it
 * as an entry value. No registration state is kept in memory, so status() asks the file system
 * each time.
 */
#include "Model/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

#include <cstdlib>
#include <system_error>

namespace quendar::app {

namespace {

// Reserved characters of the desktop entry standard: an argument holding one must be quoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// An unset and an empty HOME are treated alike: both fall back to Qt's own idea of the home
// folder.
std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) : std::filesystem::path(QDir::homePath().toStdString());
}

// One argument of an Exec line, quoted where needed, with "%" doubled (field codes start with it).
std::string execArgument(const std::string& argument) {
    std::string body;
    bool quote = argument.empty();
    for (char c : argument) {
        if (kReserved.find(c) != std::string_view::npos) quote = true;
        // Inside the quotes these four characters need a backslash. All four are also in
        // kReserved, so an escaped argument is sure to be quoted.
        if (c == '"' || c == '`' || c == '$' || c == '\\') body += '\\';
        body += c;
        if (c == '%') body += '%';
    }
    return quote ? "\"" + body + "\"" : body;
}

// A string value of the entry: backslashes and control characters escaped.
std::string escapedValue(const std::string& value) {
    // Runs after execArgument(), so its backslashes are doubled again: /opt/a$b becomes
    // "/opt/a\$b" there and "/opt/a\\$b" in the file. A reader undoes the two layers in reverse
    // order.
    std::string escaped;
    for (char c : value) {
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\t': escaped += "\\t"; break;
            case '\r': escaped += "\\r"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace

LoginItem::LoginItem(std::filesystem::path entryFile, QString executable)
    : entryFile_(std::move(entryFile)), executable_(std::move(executable)) {}

LoginItem LoginItem::forThisApplication() {
    return LoginItem(defaultEntryFile(), QCoreApplication::applicationFilePath());
}

std::filesystem::path LoginItem::defaultEntryFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path folder = config && *config ? std::filesystem::path(config) : std::filesystem::path();
    if (folder.empty() || folder.is_relative()) folder = homeFolder() / ".config";
    return folder / "autostart" / std::string(entryName);
}

LoginItem::Status LoginItem::status() const {
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be examined reads as
    // notRegistered.
    return std::filesystem::exists(entryFile_, error) ? Status::enabled : Status::notRegistered;
}

void LoginItem::registerItem() const {
    const QString file = QString::fromStdString(entryFile_.string());
    if (!QDir().mkpath(QString::fromStdString(entryFile_.parent_path().string())))
        throw LoginItemError("The folder " + entryFile_.parent_path().string() + " could not be created.");
    QSaveFile out(file);
    const std::string text = desktopEntry(executable_);
    // The order of the chain matters: nothing is written unless the open succeeded, and commit()
    // comes last because it moves the finished temporary file over the entry. A failure before
    // that leaves an existing entry as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
        !out.commit())
        throw LoginItemError("The file " + entryFile_.string() + " could not be written: " +
                             out.errorString().toStdString() + ".");
}

void LoginItem::unregisterItem() const {
    std::error_code error;
    // A missing file sets no error, so unregistering twice succeeds.
    std::filesystem::remove(entryFile_, error);
    if (error)
        throw LoginItemError("The file " + entryFile_.string() + " could not be removed: " + error.message() + ".");
}

std::string LoginItem::desktopEntry(const QString& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=QuendarMeter\n"
           "Comment=Quendar Usage Meter\n"
           "Exec=" + escapedValue(execArgument(executable.toStdString())) + "\n"
           "Icon=org.quendar.QuendarMeter\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string_view LoginItem::toString(Status status) {
    switch (status) {
        case Status::notRegistered: return "notRegistered";
        case Status::enabled: return "enabled";
        case Status::requiresApproval: return "requiresApproval";
        case Status::notFound: return "notFound";
    }
    // Reached only by a value outside the enumerators.
    return "notFound";
}

}  // namespace quendar::app
