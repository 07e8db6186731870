/*
 * Passes a later launch's link to the running copy over a local socket named after the database
 * path. The sender connects, writes the raw bytes and hangs up; the hang-up marks the end, as the
 * message carries no length or terminator. The receiver buffers each connection separately and
 * calls the handler at most once for it.
 */
#include "Shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

namespace quendar::app {

QString SingleInstance::serverName(const std::filesystem::path& database) {
    // The first 16 hex digits of the hash give a short name of fixed length for a path of any
    // length. The path is hashed as given, so both launches must spell it the same way.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(database.string()), QCryptographicHash::Sha256).toHex().left(16);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("org.quendar.QuendarMeter-%1").arg(QString::fromLatin1(digest)));
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("org.quendar.QuendarMeter-%1-%2").arg(getuid()).arg(QString::fromLatin1(digest)));
}

bool SingleInstance::handOver(const QString& name, const std::optional<std::string>& link, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name, QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMs)) return false;
    if (link) {
        const QByteArray bytes = QByteArray::fromStdString(*link);
        qint64 written = 0;
        while (written < bytes.size()) {
            // A write may take fewer bytes than offered, so the loop continues from what was
            // taken. The timeout applies to each wait, not to the whole message.
            const qint64 step = socket.write(bytes.constData() + written, bytes.size() - written);
            if (step < 0) return false;
            written += step;
            if (!socket.waitForBytesWritten(timeoutMs)) return false;
        }
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() { server_.close(); }

bool SingleInstance::listen(Handler handler) {
    handler_ = std::move(handler);
    // Listening replaces the socket file, also a live one: look first whether a copy answers there.
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (probe.waitForConnected(300)) {
        probe.abort();
        return false;
    }
    // A file nobody answers on was left by a copy that died.
    QLocalServer::removeServer(name_);
    return server_.listen(name_);
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        socket->setReadBufferSize(longestMessage + 1);
        auto message = std::make_shared<QByteArray>();
        auto finished = std::make_shared<bool>(false);
        QPointer<QLocalSocket> guarded(socket);

        const auto finish = [this, guarded, message, finished](bool complete) {
            // The size limit, the hang-up and the timer can all end up here, and the first wins.
            // The flag is set before abort, which can emit disconnected and so call this again.
            if (*finished) return;
            *finished = true;
            if (guarded) {
                guarded->abort();
                guarded->deleteLater();
            }
            if (!complete) return;
            Request request;
            // A message of 16384 bytes still passes; 16385 is refused and its content is not
            // handed on.
            if (message->size() > longestMessage)
                request.refused = true;
            else if (!message->isEmpty())
                request.link = message->toStdString();
            if (handler_) handler_(request);
        };
        const auto read = [guarded, message, finished, finish] {
            // A refused message has closed the socket already: reading it again would only warn.
            if (!guarded || *finished) return;
            // Reads stop one byte past the limit: that byte is enough to refuse the message.
            const QByteArray chunk = guarded->read(longestMessage + 1 - message->size());
            message->append(chunk);
            if (message->size() > longestMessage) finish(true);
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        connect(socket, &QLocalSocket::disconnected, this, [read, finish] {
            read();
            finish(true);
        });
        // A peer that neither writes nor hangs up is dropped.
        QTimer::singleShot(readTimeoutMs, this, [finish] { finish(false); });
        // A quick peer may have hung up before the signals were connected. No disconnected signal
        // would follow, so its bytes are collected here.
        if (socket->state() == QLocalSocket::UnconnectedState) {
            read();
            finish(true);
        }
    }
}

}  // namespace quendar::app
