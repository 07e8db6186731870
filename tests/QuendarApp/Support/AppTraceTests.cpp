/*
 * Tests the trace switch, the line format and the sink that writes lines to a file descriptor.
 * Sink output is caught by CapturedPipe, which reads on its own thread and gives up the text once
 * the write end is closed. The switch of a whole process can't be varied from inside it, so the
 * last test starts this same executable again, running only the child test, and reads its standard
 * error.
 */
#include "Support/AppTrace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using quendar::app::TraceSink;
namespace AppTrace = quendar::app::AppTrace;

namespace {

// A pipe whose read end is drained on a thread of its own, so writers never block.
class CapturedPipe {
public:
    // O_CLOEXEC keeps both ends out of programs started from here. An inherited write end would
    // hold the pipe open and the reader would not see its end.
    CapturedPipe() {
        if (::pipe2(ends_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        reader_ = std::thread([this] {
            char buffer[4096];
            // read returns 0 once the write end is closed and the pipe is empty, which ends the
            // loop; an error ends it too.
            ssize_t length;
            while ((length = ::read(ends_[0], buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<size_t>(length));
        });
    }
    // The order matters: the reader stops only after the write end is closed, so joining first
    // would hang. The read end goes last, when no thread uses it any more. After finish the thread
    // is already joined, hence the check.
    ~CapturedPipe() {
        closeWriteEnd();
        if (reader_.joinable()) reader_.join();
        ::close(ends_[0]);
    }
    // The descriptor stays owned by the pipe and is valid only until finish.
    int writeEnd() const { return ends_[1]; }
    // Everything written, once the writers are done.
    std::string finish() {
        // Call this once, after all writers have stopped: a second join would throw. text_ has no
        // lock, and the join is what makes reading it here sound.
        closeWriteEnd();
        reader_.join();
        return text_;
    }

private:
    void closeWriteEnd() {
        if (ends_[1] >= 0) ::close(ends_[1]);
        // The -1 marks the end as closed, so the destructor does not close the same number again
        // after finish.
        ends_[1] = -1;
    }
    int ends_[2] = {-1, -1};
    std::string text_;
    std::thread reader_;
};

// Number formatting in the German manner: with this facet 3725 with three decimals would read
// 3.725,000, so a formatter that follows the global locale is caught.
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

}  // namespace

TEST(AppTrace, TheSwitchIsExact) {
    struct Case {
        std::vector<std::string> arguments;
        const char* variable;
        bool on;
    };
    // The switch is on when some argument equals --trace exactly or the variable is exactly 1.
    // Either is enough, so a variable of 0 does not cancel the argument.
    const std::vector<Case> cases = {
        {{"QuendarMeter"}, nullptr, false},
        {{"QuendarMeter", "--snapshot", "/tmp/s", "--trace"}, nullptr, true},
        {{"QuendarMeter", "--log-root", "--trace"}, nullptr, true},  // the value of another switch
        {{"--trace"}, nullptr, true},                                 // the program path counts too
        {{"QuendarMeter", "--TRACE"}, nullptr, false},
        {{"QuendarMeter", "--trace=1"}, nullptr, false},
        {{"QuendarMeter"}, "1", true},
        {{"QuendarMeter"}, "0", false},
        {{"QuendarMeter"}, "true", false},
        {{"QuendarMeter"}, "01", false},
        {{"QuendarMeter"}, " 1", false},
        {{"QuendarMeter"}, "", false},
        {{"QuendarMeter", "--trace"}, "0", true},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& argument : c.arguments) shown += argument + " ";
        EXPECT_EQ(AppTrace::switchIsOn(c.arguments, c.variable), c.on) << shown << "/ " << (c.variable ? c.variable : "unset");
    }
}

TEST(AppTrace, TimesHaveThreeRoundedDecimalsAndAFullStopInEveryLocale) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // where installed
    // The C and the C++ locale are set separately, because a locale built from a facet has no name
    // and leaves the C one alone. Where the German locale is missing, setlocale changes nothing
    // and only the facet is put to the test. The locale takes ownership of the facet.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    EXPECT_EQ(AppTrace::formatLine(0.0, "provider active: live"), "[quendarmeter +0.000s] provider active: live\n");
    EXPECT_EQ(AppTrace::formatLine(7.25, "x"), "[quendarmeter +7.250s] x\n");
    EXPECT_EQ(AppTrace::formatLine(3725.0004, "x"), "[quendarmeter +3725.000s] x\n");
    // Rounding carries into the whole seconds, and 60 seconds are not turned into a minute.
    EXPECT_EQ(AppTrace::formatLine(59.9996, "x"), "[quendarmeter +60.000s] x\n");
    // The message goes out unchanged: a line break inside it, and UTF-8 text.
    EXPECT_EQ(AppTrace::formatLine(1.0, "two\nlines · ü"), "[quendarmeter +1.000s] two\nlines · ü\n");
    // Both locales are process-wide and would otherwise leak into later tests.
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C.UTF-8");
}

TEST(AppTrace, TheFirstLineStartsTheClockAndLinesFromManyThreadsStayWhole) {
    CapturedPipe pipe;
    TraceSink sink(true, pipe.writeEnd());
    // Logged before the writers start, so this line is certain to be the first and to carry time
    // zero.
    sink.log("first");
    std::vector<std::thread> writers;
    for (int thread = 0; thread < 8; ++thread)
        writers.emplace_back([&sink, thread] {
            // Each writer has its own letter, from a to h, repeated 200 times, so text from
            // another thread inside a line would be noticed.
            const std::string message = "writer " + std::to_string(thread) + ": " + std::string(200, 'a' + thread);
            for (int line = 0; line < 200; ++line) sink.log(message);
        });
    // The writers have to be done before finish closes the descriptor they write to.
    for (auto& writer : writers) writer.join();
    const std::string text = pipe.finish();

    EXPECT_EQ(text.rfind("[quendarmeter +0.000s] first\n", 0), 0u);
    size_t lines = 0;
    for (size_t begin = 0; begin < text.size();) {
        const size_t end = text.find('\n', begin);
        // Text without a closing line break would be a cut-off line.
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(begin, end - begin);
        ASSERT_EQ(line.rfind("[quendarmeter +", 0), 0u) << line;
        const size_t message = line.find("s] ");
        ASSERT_NE(message, std::string::npos) << line;
        if (line.compare(message + 3, 7, "writer ") == 0) {
            const char fill = line.back();
            // The last character names the expected letter, and the 200 characters at the end all
            // have to match it.
            EXPECT_EQ(line.substr(line.size() - 200), std::string(200, fill)) << line;
        }
        ++lines;
        begin = end + 1;
    }
    // One first line and 8 * 200 from the writers make 1601, so none may be lost or split.
    EXPECT_EQ(lines, 1u + 8 * 200);
}

TEST(AppTrace, OffWritesNothingAndBuildsNoText) {
    CapturedPipe pipe;
    TraceSink sink(false, pipe.writeEnd());
    sink.log("never");
    EXPECT_EQ(pipe.finish(), "");

    // This test process runs without the switch.
    ASSERT_FALSE(AppTrace::isEnabled());
    // The flag shows whether the callable ran. With the trace off it must not, so callers can
    // build costly text inside it.
    bool built = false;
    AppTrace::log([&] {
        built = true;
        return std::string("costly");
    });
    EXPECT_FALSE(built);
}

// Runs in a child process started by the next test: the switch comes from the process itself.
TEST(AppTraceChild, WritesOneLine) {
    // In an ordinary run the variable is absent and the test skips itself.
    if (qEnvironmentVariableIsEmpty("QM_TRACE_CHILD")) GTEST_SKIP() << "runs only as the child of the next test";
    // The test main clears the variable; the parent hands its value over under another name.
    if (qEnvironmentVariableIsSet("QM_TRACE_CHILD_VARIABLE"))
        setenv("QUENDARMETER_TRACE", qgetenv("QM_TRACE_CHILD_VARIABLE").constData(), 1);
    AppTrace::log("provider active: live");
}

TEST(AppTrace, TheProcessSwitchComesFromItsArgumentsOrItsEnvironment) {
    struct Case {
        QStringList extraArguments;
        const char* variable;
        bool traces;
    };
    for (const Case& c : {Case {{"--trace"}, nullptr, true}, Case {{}, "true", false}, Case {{}, "01", false},
                          Case {{}, "1", true}}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QM_TRACE_CHILD", "1");
        // The child runs under a German locale, yet the expected time keeps its full stop.
        environment.insert("LC_ALL", "de_DE.UTF-8");
        if (c.variable != nullptr) environment.insert("QM_TRACE_CHILD_VARIABLE", c.variable);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList {"--gtest_filter=AppTraceChild.WritesOneLine"} + c.extraArguments);
        // This also fails when the child could not be started.
        ASSERT_TRUE(child.waitForFinished(30000));
        ASSERT_EQ(child.exitCode(), 0);
        QStringList traceLines;
        // Other output on standard error is ignored; only lines with the trace prefix are
        // compared.
        for (const QString& line : QString::fromUtf8(child.readAllStandardError()).split('\n'))
            if (line.startsWith("[quendarmeter +")) traceLines.push_back(line);
        // The child logs once, and a first line starts the clock, so its time is exactly 0.000.
        const QStringList expected =
            c.traces ? QStringList {"[quendarmeter +0.000s] provider active: live"} : QStringList {};
        EXPECT_EQ(traceLines, expected) << c.extraArguments.join(' ').toStdString() << " / "
                                        << (c.variable != nullptr ? c.variable : "unset");
    }
}
