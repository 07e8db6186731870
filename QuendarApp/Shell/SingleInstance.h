#pragma once
// One running copy per user and database: the first launch listens on a local socket that only
// its user can reach; a later launch hands it its link (or nothing, which asks it to raise its
// window) and ends. Messages longer than 16 KiB are refused.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quendar::app {

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 longestMessage = 16 * 1024;
    static constexpr int readTimeoutMs = 2000;

    // What a later launch asked for: a link to open, or none to raise the window. `refused` is set
    // for a message over the limit.
    struct Request {
        std::optional<std::string> link;
        bool refused = false;
        friend bool operator==(const Request&, const Request&) = default;
    };
    using Handler = std::function<void(const Request&)>;

    // The socket for the database: in $XDG_RUNTIME_DIR when it is a folder, else the temporary
    // folder with the user's id in the name.
    static QString serverName(const std::filesystem::path& database);

    // True when a running copy took the message; false when none listens.
    static bool handOver(const QString& name, const std::optional<std::string>& link, int timeoutMs = 1000);

    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Starts listening (replacing a socket file left by a copy that died); false when it cannot.
    bool listen(Handler handler);
    // Keeps the socket but drops what later launches ask (while the application shuts down).
    void ignoreRequests() { handler_ = {}; }
    const QString& name() const { return name_; }

private:
    void accept();

    QString name_;
    QLocalServer server_;
    Handler handler_;
};

}  // namespace quendar::app
