#pragma once
// A trace sink of a test's own: lines go to a temporary file and come back without their time
// prefix, so a test compares the messages.

#include "Support/AppTrace.h"

#include <QFile>
#include <QTemporaryFile>

#include <memory>
#include <string>
#include <vector>

namespace quendar::app::test {

class TraceCapture {
public:
    TraceCapture() {
        file_.open();
        sink_ = std::make_unique<TraceSink>(true, file_.handle());
    }

    TraceSink& sink() { return *sink_; }

    // Every message so far, in order.
    std::vector<std::string> lines() const {
        QFile reader(file_.fileName());
        std::vector<std::string> messages;
        if (!reader.open(QIODevice::ReadOnly)) return messages;
        for (const QByteArray& line : reader.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const qsizetype end = line.indexOf("] ");
            messages.push_back(line.mid(end < 0 ? 0 : end + 2).toStdString());
        }
        return messages;
    }
    // The messages added since the last call.
    std::vector<std::string> newLines() {
        std::vector<std::string> all = lines();
        std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
        seen_ = all.size();
        return fresh;
    }

private:
    QTemporaryFile file_;
    std::unique_ptr<TraceSink> sink_;
    size_t seen_ = 0;
};

}  // namespace quendar::app::test
