/*
 * Produces a complete made-up usage history from one fixed random state, so the same moment and
 * clock give the same data each time. The make method walks the days from oldest to today and
 * draws a number of sessions for each; makeSession appends that session's turns, and a turn that
 * uses the Task tool calls makeAgentRun to append a sub-agent's turns right behind it. All turns
 * share one flat list, and sessions and runs refer to it by index range, so appends must stay in
 * this nesting. No turn is stamped at or after the given moment.
 */
#include "Demo/DemoGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <utility>

#include "Demo/DemoVocabulary.h"
#include "Demo/SeededGenerator.h"

namespace quendar::app {

namespace {

// Timestamps are in milliseconds, so spans drawn in seconds are multiplied by this.
constexpr int64_t kSecond = 1000;
// Day offsets from the first day, both ends included: 38 to 44 is seven days with hardly any
// sessions.
constexpr int64_t kQuietWeekFirst = 38;
constexpr int64_t kQuietWeekLast = 44;
// Context sizes in tokens. A main session above this limit is cut back to kCompactedContext before
// its next turn; sub-agent runs start smaller and are never compacted.
constexpr int64_t kCompactAbove = 150000;
constexpr int64_t kSessionContext = 18000;
constexpr int64_t kCompactedContext = 32000;
constexpr int64_t kRunContext = 12000;

// Every draw below is made in a fixed order; reordering any two changes every universe.
struct BuildState {
    SeededGenerator rng;
    DemoUniverse universe;
};

// Wraps the vector in a span so that T is deduced at the call. The result can be empty, which is
// why callers supply a fallback.
template <typename T>
std::optional<T> weighted(SeededGenerator& rng, const std::vector<std::pair<T, double>>& choices) {
    return rng.weighted(std::span<const std::pair<T, double>>(choices));
}

bool contains(const std::vector<std::string>& tools, std::string_view name) {
    return std::find(tools.begin(), tools.end(), name) != tools.end();
}

// The share of a turn's output that counts as thinking. The labels must match the drawn effort
// names exactly, since an unknown one silently gets the same 0.2 as Medium.
double thinkingShare(std::string_view effort) {
    if (effort == "Low") return 0.05;
    if (effort == "Medium") return 0.2;
    if (effort == "High") return 0.35;
    if (effort == "Extra high") return 0.5;
    if (effort == "Max") return 0.6;
    return 0.2;
}

// The weights total 100, so they read as percentages: 22 in 100 turns use no tool, and the average
// is 1.21 tools a turn.
const std::vector<std::pair<int, double>>& toolCountWeights() {
    static const std::vector<std::pair<int, double>> list = {{0, 22}, {1, 45}, {2, 23}, {3, 10}};
    return list;
}

// Only main turns are checked for Task to start a run. Left in here, it would put Task among a
// sub-agent's tools with no run behind it.
const std::vector<DemoVocabulary::Weighted>& runTools() {
    static const std::vector<DemoVocabulary::Weighted> list = [] {
        std::vector<DemoVocabulary::Weighted> tools;
        for (const auto& tool : DemoVocabulary::tools())
            if (tool.first != "Task") tools.push_back(tool);
        return tools;
    }();
    return list;
}

// The parts of a turn drawn the same way for main and sub-agent turns, in draw order after the
// cache figures: effort, tools, skill, thinking and web counts.
struct TurnExtras {
    std::string effort;
    std::vector<std::string> tools;
    std::optional<std::string> skill;
    int64_t thinking = 0;
    int64_t webSearches = 0;
    int64_t webFetches = 0;
};

// About one turn in eight gets a large input of 800 to 4000 tokens; the others get 3 to 400.
int64_t drawInput(SeededGenerator& rng) {
    if (rng.unit() < 0.12) return 800 + static_cast<int64_t>(rng.next(3201));
    return 3 + static_cast<int64_t>(rng.next(398));
}

// Eight percent of turns write a long answer of 3000 to 9000 tokens, the rest a skewed draw
// between 60 and 2600.
int64_t drawOutput(SeededGenerator& rng) {
    if (rng.unit() < 0.08) return 3000 + static_cast<int64_t>(rng.next(6001));
    return rng.skewed(60, 2600, 1.7);
}

TurnExtras drawExtras(SeededGenerator& rng, int64_t output, const std::vector<DemoVocabulary::Weighted>& toolChoices) {
    TurnExtras extras;
    extras.effort = std::string(weighted(rng, DemoVocabulary::efforts()).value_or("Medium"));
    const double share = thinkingShare(extras.effort);
    const int count = weighted(rng, toolCountWeights()).value_or(1);
    // Picks are independent, so one turn can list the same tool twice, and a run's toolUses then
    // counts both.
    for (int pick = 0; pick < count; ++pick)
        if (const auto tool = weighted(rng, toolChoices)) extras.tools.emplace_back(*tool);
    // The skill is drawn only when this tool was picked, so a change in the tool choices also
    // shifts every later draw.
    if (contains(extras.tools, "Skill"))
        if (const auto skill = weighted(rng, DemoVocabulary::skills())) extras.skill = std::string(*skill);
    const double g = rng.unit();
    // Scales the share by 0.6 to 1.4. High effort with 1000 output tokens and g at 0.5 gives 350;
    // even Max stays at or below 0.84 of the output, so thinking never exceeds it.
    extras.thinking = static_cast<int64_t>(std::trunc((g * 0.8 + 0.6) * (share * static_cast<double>(output))));
    if (contains(extras.tools, "WebSearch")) extras.webSearches = 1 + static_cast<int64_t>(rng.next(3));
    if (contains(extras.tools, "WebFetch")) extras.webFetches = 1 + static_cast<int64_t>(rng.next(2));
    return extras;
}

DemoTurn makeTurn(size_t session, int64_t indexInSession, int64_t timestamp, int model, const TokenCounts& tokens,
                  TurnExtras&& extras, std::optional<size_t> agentRun) {
    DemoTurn turn;
    turn.session = session;
    turn.indexInSession = indexInSession;
    turn.timestamp = timestamp;
    turn.model = model;
    turn.tokens = tokens;
    turn.thinking = extras.thinking;
    turn.tools = std::move(extras.tools);
    turn.skill = std::move(extras.skill);
    turn.agentRun = agentRun;
    turn.webSearches = extras.webSearches;
    turn.webFetches = extras.webFetches;
    turn.effort = std::move(extras.effort);
    // Everything sent to the model, without the output. The callers carry it forward as the next
    // turn's context: a first turn writing 18000 with 100 input leaves 18100 for the next turn to
    // read.
    turn.contextTokens = tokens.cacheWrite5m + tokens.cacheWrite1h + tokens.cacheRead + tokens.input;
    return turn;
}

// Shifts the mix of models over time. As progress goes from 0 to 1, the weight of model 2 falls
// from 38 to 2, while model 1 rises from 18 to 48 and model 0 from 6 to 16.
int sessionModel(double progress, SeededGenerator& rng) {
    const std::vector<std::pair<int, double>> weights = {
        {0, 6 + 10 * progress}, {1, 18 + 30 * progress}, {2, 2 + 36 * (1 - progress)},
        {3, 24},                {4, 5},                  {5, 3}};
    return weighted(rng, weights).value_or(1);
}

// Minutes after the start of the day: 06:00 to 22:59, never in the 12:00 or 18:00 hour.
int64_t startMinute(SeededGenerator& rng) {
    using Band = std::pair<int64_t, int64_t>;
    static const std::vector<std::pair<Band, double>> bands = {
        {{9, 11}, 40}, {{13, 17}, 40}, {{19, 22}, 15}, {{6, 8}, 5}};
    const Band band = weighted(rng, bands).value_or(Band{9, 11});
    const int64_t hour = rng.integer(band.first, band.second);
    // Hour 14 with minute 30 gives 870.
    return hour * 60 + static_cast<int64_t>(rng.next(60));
}

// Random hex digits in the usual 8-4-4-4-12 grouping, taken from the shared generator so that ids
// repeat from one build to the next.
std::string uuid(SeededGenerator& rng) {
    std::string text = rng.hex(8);
    for (int length : {4, 4, 4, 12}) text += "-" + rng.hex(length);
    return text;
}

// Appends a sub-agent run's turns after main turn `after`; returns the run's clock where it stopped.
int64_t makeAgentRun(size_t session, int64_t startingAt, int64_t after, int64_t now, BuildState& state) {
    SeededGenerator& rng = state.rng;
    DemoUniverse& universe = state.universe;
    const std::string type(weighted(rng, DemoVocabulary::agentTypes()).value_or("Explore"));
    static const std::vector<std::pair<int, double>> runModels = {{4, 50}, {3, 35}, {1, 15}};
    const int model = weighted(rng, runModels).value_or(4);

    // The index the run will have once it is pushed below. Its turns store it beforehand, which
    // holds because nothing else adds a run in between.
    const size_t runIndex = universe.agentRuns.size();
    const size_t first = universe.turns.size();
    int64_t cursor = startingAt;
    const int64_t count = rng.skewed(3, 24, 1.4);
    int64_t context = kRunContext;
    int64_t toolUses = 0;
    for (int64_t j = 0; j < count; ++j) {
        cursor += (4 + static_cast<int64_t>(rng.next(37))) * kSecond;
        // Leaves the cursor at or past now. The session continues from that value, so its own loop
        // stops at the next turn too.
        if (cursor >= now) break;
        TokenCounts tokens;
        tokens.input = drawInput(rng);
        tokens.output = drawOutput(rng);
        // A run's first turn finds nothing cached and writes its whole starting context; later
        // turns read the context so far and write a little more. Runs use the five-minute cache
        // even when their session uses the one-hour one.
        if (j == 0) {
            tokens.cacheRead = 0;
            tokens.cacheWrite5m = context;
        } else {
            tokens.cacheWrite5m = rng.skewed(250, 9000, 2.2);
            tokens.cacheRead = context;
        }
        TurnExtras extras = drawExtras(rng, tokens.output, runTools());
        toolUses += static_cast<int64_t>(extras.tools.size());
        // Turn 3 of a run started by main turn 7 gets index 703. A run has at most 24 turns, so
        // the indexes of two runs in a session cannot meet.
        DemoTurn turn = makeTurn(session, after * 100 + j, cursor, model, tokens, std::move(extras), runIndex);
        context = turn.contextTokens;
        universe.turns.push_back(std::move(turn));
    }
    // A run stopped before its first turn leaves no record and draws no id; no turn refers to its
    // index then.
    if (universe.turns.size() > first) {
        DemoAgentRun run;
        run.id = "a" + rng.hex(15);
        run.type = type;
        run.session = session;
        run.model = model;
        run.startedAt = universe.turns[first].timestamp;
        run.endedAt = cursor;
        run.turns = TurnRange{first, universe.turns.size()};
        run.toolUses = toolUses;
        universe.agentRuns.push_back(std::move(run));
    }
    return cursor;
}

void makeSession(const CalendarDay& day, double progress, int64_t now, const core::ZoneClock& clock,
                 BuildState& state) {
    SeededGenerator& rng = state.rng;
    DemoUniverse& universe = state.universe;

    const int64_t start = day.start(clock) + startMinute(rng) * 60 * kSecond;
    // A session due later today is dropped, but its start time has already been drawn, so the
    // generator has moved on.
    if (start >= now) return;

    const auto& projects = DemoVocabulary::projects();
    std::vector<std::pair<size_t, double>> projectWeights;
    for (size_t i = 0; i < projects.size(); ++i) projectWeights.emplace_back(i, projects[i].weight);
    const DemoVocabulary::Project& project = projects[weighted(rng, projectWeights).value_or(0)];
    const int64_t branchCount = static_cast<int64_t>(project.branches.size());
    // The index goes from 0 to the last branch, so each project needs at least one.
    const std::string_view branch = project.branches[static_cast<size_t>(rng.skewed(0, branchCount - 1, 1.6))];
    const int model = sessionModel(progress, rng);
    // Decided once per session: all its main turns write to the same one of the two caches.
    const bool oneHourCache = rng.unit() < 0.3;
    const int64_t turnCount = rng.skewed(6, 110, 1.8);

    // The position this session will take. Turns, errors and runs store it before the record
    // exists, so no other session may be pushed until this one is finished.
    const size_t session = universe.sessions.size();
    const size_t first = universe.turns.size();
    int64_t t = start;
    int64_t context = kSessionContext;
    std::vector<CompactionEvent> compactions;
    for (int64_t i = 0; i < turnCount; ++i) {
        t += (15 + static_cast<int64_t>(rng.next(226))) * kSecond;
        if (t >= now) break;
        bool compacted = false;
        // Checked before the turn's tokens are drawn. A context of 151000 is recorded in the event
        // at that size, and the turn then starts from 32000.
        if (context > kCompactAbove) {
            compactions.push_back(CompactionEvent{i, t, context});
            context = kCompactedContext;
            compacted = true;
        }
        TokenCounts tokens;
        tokens.input = drawInput(rng);
        tokens.output = drawOutput(rng);
        int64_t read = context;
        int64_t write = 0;
        // Compaction replaces the cached text, so this turn reads nothing and writes the whole
        // context again, as the first turn does.
        if (i == 0 || compacted) {
            read = 0;
            write = context;
        } else {
            write = rng.skewed(250, 9000, 2.2);
        }
        tokens.cacheRead = read;
        (oneHourCache ? tokens.cacheWrite1h : tokens.cacheWrite5m) = write;
        TurnExtras extras = drawExtras(rng, tokens.output, DemoVocabulary::tools());
        // Must be read before makeTurn moves the tools out of extras.
        const bool startsRun = contains(extras.tools, "Task");
        DemoTurn turn = makeTurn(session, i, t, model, tokens, std::move(extras), std::nullopt);
        context = turn.contextTokens;
        universe.turns.push_back(std::move(turn));

        // Drawn on every turn, with an error in 0.6 percent of them. It is stamped with the turn's
        // own time, before a run can move the clock on.
        if (rng.unit() < 0.006) {
            const std::string kind(weighted(rng, DemoVocabulary::errorKinds()).value_or("Overloaded"));
            universe.errors.push_back(DemoErrorEvent{session, t, kind});
        }
        // The session waits for its sub-agent: the clock resumes where the run stopped, which
        // keeps the session's turns in time order within the flat list.
        if (startsRun) t = makeAgentRun(session, t, i, now, state);
    }
    // With no turns there is no record, and the next session takes over the same index.
    if (universe.turns.size() == first) return;

    DemoSession record;
    record.id = uuid(rng);
    // About 15 percent of sessions stay untitled. The list must hold at least 36 titles, as the
    // draw goes up to index 35.
    if (rng.unit() < 0.85) record.title = std::string(DemoVocabulary::titles()[rng.next(36)]);
    record.entryPoint = std::string(weighted(rng, DemoVocabulary::entryPoints()).value_or("Terminal"));
    record.project = std::string(project.name);
    record.branch = std::string(branch);
    record.model = model;
    record.startedAt = universe.turns[first].timestamp;
    // The last turn may belong to a sub-agent run, since the session's range also covers the turns
    // of its runs.
    record.lastActive = universe.turns.back().timestamp;
    record.turns = TurnRange{first, universe.turns.size()};
    record.compactions = std::move(compactions);
    universe.sessions.push_back(std::move(record));
}

}  // namespace

// A universe with no sessions, turns or runs, whose first day is today.
DemoUniverse DemoUniverse::empty(int64_t now, const core::ZoneClock& clock) {
    DemoUniverse universe;
    universe.now = now;
    universe.clock = clock;
    universe.firstDay = CalendarDay::at(now, clock);
    return universe;
}

DemoUniverse DemoGenerator::make() const {
    BuildState state;
    state.rng = SeededGenerator(SeededGenerator::startingState);
    state.universe.now = now_;
    state.universe.clock = clock_;
    const CalendarDay today = CalendarDay::at(now_, clock_);
    // Today counts as one of the days, so the last pass of the loop lands on it.
    state.universe.firstDay = today.adding(-(dayCount - 1), clock_);

    for (int64_t i = 0; i < dayCount; ++i) {
        const CalendarDay day = state.universe.firstDay.adding(i, clock_);
        // Runs from 0 on the first day to 1 today, which requires a dayCount above one.
        const double progress = static_cast<double>(i) / static_cast<double>(dayCount - 1);
        int64_t sessions = 0;
        if (i >= kQuietWeekFirst && i <= kQuietWeekLast) {
            sessions = state.rng.unit() < 0.25 ? 1 : 0;
        } else {
            const int weekday = day.coreDate().isoWeekday();
            const double w = weekday >= 6 ? 0.35 : 1.0;
            const double u = state.rng.unit();
            // Usage grows with progress and drops to 0.35 at weekends. With u at 0.5 on the first
            // day, a weekday gives 3.38, rounded to 3 sessions, and a weekend day 1.183, rounded
            // to 1.
            const double drawn = std::round((u * 0.9 + 0.55) * ((progress * 0.6 + 0.65) * 5.2 * w));
            sessions = drawn < 1 ? 0 : static_cast<int64_t>(drawn);
        }
        for (int64_t n = 0; n < sessions; ++n) makeSession(day, progress, now_, clock_, state);
    }
    // A member of a local is not moved implicitly on return, so without the move every list would
    // be copied.
    return std::move(state.universe);
}

}  // namespace quendar::app
