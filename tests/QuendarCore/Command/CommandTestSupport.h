#pragma once
// Shared helpers of the command tests: a context whose output goes to strings, a temporary home
// with a database location, and log lines with chosen models, times and token counts.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "Command/CommandContext.h"
#include "Command/QuendarCommand.h"

namespace quendar::core::testing {

// A folder below the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-command-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }

    // Writes (or appends to) a file, making its folders.
    std::filesystem::path write(const std::string& relative, const std::string& contents, bool append = false) const {
        std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
        out << contents;
        if (!out) throw std::runtime_error("cannot write " + file.string());
        return file;
    }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct LogTurn {
    explicit LogTurn(std::string timestamp) : timestamp(std::move(timestamp)) {}

    LogTurn& inSession(std::string name) {
        session = std::move(name);
        return *this;
    }
    LogTurn& inProject(std::string folder) {
        project = std::move(folder);
        return *this;
    }
    LogTurn& ofModel(std::string name) {
        model = std::move(name);
        return *this;
    }
    LogTurn& withTokens(int64_t in, int64_t out, int64_t read = 0, int64_t written = 0) {
        input = in;
        output = out;
        cacheRead = read;
        cacheWrite = written;
        return *this;
    }

    std::string timestamp;  // ISO text, e.g. 2025-03-05T10:00:00Z
    std::string model = "claude-sonnet-4-5";
    int64_t input = 100;
    int64_t output = 50;
    int64_t cacheRead = 0;
    int64_t cacheWrite = 0;
    std::string session = "session-1";
    std::string project = "/home/dev/shop";
};

// One assistant line of a session log.
inline std::string logLine(const LogTurn& turn) {
    std::string id = "msg-" + turn.session + "-" + turn.timestamp;
    return fmt::format(
        R"({{"type":"assistant","sessionId":"{}","cwd":"{}","gitBranch":"main","uuid":"u-{}","timestamp":"{}",)"
        R"("message":{{"id":"{}","type":"message","role":"assistant","model":"{}","content":[],)"
        R"("usage":{{"input_tokens":{},"output_tokens":{},"cache_read_input_tokens":{},"cache_creation_input_tokens":{}}}}}}})"
        "\n",
        turn.session, turn.project, id, turn.timestamp, id, turn.model, turn.input, turn.output, turn.cacheRead,
        turn.cacheWrite);
}

inline std::string logLines(const std::vector<LogTurn>& turns) {
    std::string text;
    for (const LogTurn& turn : turns) text += logLine(turn);
    return text;
}

// A run of the tool against strings: a temporary home (HOME points there for the test's life),
// the database under it, "now" and the zone fixed, links recorded instead of opened.
class CommandHarness {
public:
    CommandHarness() {
        ::setenv("HOME", home.path().c_str(), 1);
        context.environment = {{"QUENDARMETER_DB", databasePath().string()}};
        context.now = std::chrono::system_clock::time_point(std::chrono::milliseconds(kNow));
        context.timeZone = TimeZone::utc();
        context.standardOutput = [out = out](std::string_view text) { out->append(text); };
        context.standardError = [err = err](std::string_view text) { err->append(text); };
        context.openURL = [opened = opened](const std::string& link) { opened->push_back(link); };
        context.defaultRoots = {(home / ".claude/projects").string()};
    }

    // 2025-03-05T12:00:00Z.
    static constexpr int64_t kNow = 1741176000000;

    std::filesystem::path databasePath() const { return home / "data/usage.sqlite"; }
    std::filesystem::path logs() const { return home / ".claude/projects"; }

    // Runs the tool; output of earlier runs is cleared first.
    int32_t run(std::vector<std::string> arguments) {
        out->clear();
        err->clear();
        return QuendarCommand::run(arguments, context);
    }

    const std::string& output() const { return *out; }
    const std::string& errors() const { return *err; }

    TemporaryFolder home;
    std::shared_ptr<std::string> out = std::make_shared<std::string>();
    std::shared_ptr<std::string> err = std::make_shared<std::string>();
    std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
    CommandContext context;
};

}  // namespace quendar::core::testing
