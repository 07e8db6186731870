// The live provider's trace lines, with tracing switched on the way a user does it. Tracing is
// decided once per process, so this file holds one test and sets the switch before anything
// reads it.

#include <fcntl.h>
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include "LiveTestSupport.h"
#include "QuendarCore/Ingest/ScanTestSupport.h"
#include "Support/AppTrace.h"

namespace quendar::app {
namespace {

using core::testing::assistantLine;

// Standard error sent to a file for the scope's life.
class CapturedStandardError {
public:
    explicit CapturedStandardError(const std::filesystem::path& file) : file_(file) {
        saved_ = ::dup(STDERR_FILENO);
        const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(target, STDERR_FILENO);
        ::close(target);
    }
    ~CapturedStandardError() { restore(); }
    std::string finish() {
        restore();
        return test::readText(file_);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::filesystem::path file_;
    int saved_ = -1;
};

class LiveTraceTest : public test::LiveProviderTest {};

TEST_F(LiveTraceTest, MaintenanceWritesItsTraceLines) {
    setenv("QUENDARMETER_TRACE", "1", 1);
    ASSERT_TRUE(AppTrace::isEnabled());

    const std::filesystem::path logs = folder / "logs";
    test::writeText(logs / "p/one.jsonl", assistantLine("m1", "s1", "2026-03-17T10:00:00Z", 5));
    test::writeText(logs / "p/two.jsonl", assistantLine("m2", "s2", "2026-03-17T11:00:00Z", 5));
    LiveProvider::Options given = options();
    given.rootsOverride = std::vector<std::filesystem::path>{logs};
    LiveProvider& live = start(std::move(given));

    CapturedStandardError captured(folder / "stderr.txt");
    live.scanNow(false, {}, {});
    std::filesystem::remove(logs / "p/two.jsonl");
    live.cleanUpMissingFiles({});
    const std::string text = captured.finish();

    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"(\[quendarmeter \+\d+\.\d{3}s\] scan finished: files=2 new=2 appended=0 rewritten=0 )"
                         R"(unchanged=0 turnsAdded=2 turnsUpdated=0 sessions=2 bytes=\d+ issues=0 duration=\d+\.\d\ds\n)")))
        << text;
    EXPECT_NE(text.find("] clean-up removed 1 tracking entries\n"), std::string::npos) << text;

    // Without an override the saved folders are traced too.
    start();
    CapturedStandardError again(folder / "stderr-2.txt");
    provider->updateLogFolders({folder / "a", folder / "b"}, {});
    EXPECT_NE(again.finish().find("] log folders updated: 2 chosen\n"), std::string::npos);
}

}  // namespace
}  // namespace quendar::app
