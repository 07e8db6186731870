// The live provider's trace lines, written to a trace of its own as the process's trace would
// write them. The process's switch is decided once per process, so the test never leans on it:
// other tests in the same process may have read it first.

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

// A trace that is on and writes its lines to a file, as the process's writes to standard error.
class FileTrace {
public:
    explicit FileTrace(const std::filesystem::path& file)
        : file_(file), descriptor_(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)), sink_(true, descriptor_) {}
    ~FileTrace() { ::close(descriptor_); }
    TraceSink* sink() { return &sink_; }
    std::string text() const { return test::readText(file_); }

private:
    std::filesystem::path file_;
    int descriptor_;
    TraceSink sink_;
};

class LiveTraceTest : public test::LiveProviderTest {};

TEST_F(LiveTraceTest, MaintenanceWritesItsTraceLines) {
    const std::filesystem::path logs = folder / "logs";
    test::writeText(logs / "p/one.jsonl", assistantLine("m1", "s1", "2026-03-17T10:00:00Z", 5));
    test::writeText(logs / "p/two.jsonl", assistantLine("m2", "s2", "2026-03-17T11:00:00Z", 5));
    FileTrace trace(folder / "trace.txt");
    LiveProvider::Options given = options();
    given.rootsOverride = std::vector<std::filesystem::path>{logs};
    given.trace = trace.sink();
    LiveProvider& live = start(std::move(given));

    live.scanNow(false, {}, {});
    std::filesystem::remove(logs / "p/two.jsonl");
    live.cleanUpMissingFiles({});
    const std::string text = trace.text();

    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"(\[quendarmeter \+\d+\.\d{3}s\] scan finished: files=2 new=2 appended=0 rewritten=0 )"
                         R"(unchanged=0 turnsAdded=2 turnsUpdated=0 sessions=2 bytes=\d+ issues=0 duration=\d+\.\d\ds\n)")))
        << text;
    EXPECT_NE(text.find("] clean-up removed 1 tracking entries\n"), std::string::npos) << text;

    // Without an override the saved folders are traced too.
    FileTrace again(folder / "trace-2.txt");
    LiveProvider::Options plain = options();
    plain.trace = again.sink();
    start(std::move(plain));
    provider->updateLogFolders({folder / "a", folder / "b"}, {});
    EXPECT_NE(again.text().find("] log folders updated: 2 chosen\n"), std::string::npos);
}

}  // namespace
}  // namespace quendar::app
