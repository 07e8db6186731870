/*
 * Plans a tree of synthetic session logs from one seed, hands each session to a SessionWriter, and
 * can append a single assistant line to an existing file. generateTree makes the projects, then
 * picks project, id, start and prompt count per session until the byte target or the requested
 * number of files is reached. The order of the random draws is part of the result: adding or
 * moving one changes the output for a given seed. The two parsers turn size and day text into
 * numbers, or nullopt if it is malformed or out of range.
 */
#include "loggen/LogGenerator.h"

#include <array>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "loggen/SessionWriter.h"

namespace quendar::loggen {

namespace {

constexpr std::array<std::string_view, 20> projectNames{
    "billing-api", "web-dashboard", "mobile-app", "infra", "data-pipeline", "auth-service",
    "docs-site", "search-indexer", "cli-tools", "design-system", "ml-experiments", "payments",
    "notifications", "admin-portal", "analytics", "edge-proxy", "game-engine", "compiler",
    "home-automation", "blog"};

// Claude Code names a project's folder after its working directory, every character other
// than a letter, a digit or '-' replaced by '-'.
std::string encodeFolder(std::string_view cwd) {
    std::string folder(cwd);
    for (char& ch : folder) {
        const bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                          (ch >= '0' && ch <= '9') || ch == '-';
        // "/home/dev/work/billing-api" becomes "-home-dev-work-billing-api".
        if (!keep) ch = '-';
    }
    return folder;
}

std::vector<Project> makeProjects(SplitMix64& rng, const TextPool& pool, int count) {
    std::vector<Project> projects;
    for (int i = 0; i < count; ++i) {
        Project project;
        project.name = std::string(projectNames[static_cast<std::size_t>(i) % projectNames.size()]);
        // Names repeat after twenty projects, so a number keeps them distinct: project 20 is
        // billing-api-2.
        if (i >= static_cast<int>(projectNames.size())) {
            project.name += '-';
            project.name += std::to_string(i / static_cast<int>(projectNames.size()) + 1);
        }
        project.cwd = rng.percent(30) ? "/home/dev/src/github.com/acme/" : "/home/dev/work/";
        project.cwd += project.name;
        project.folder = encodeFolder(project.cwd);
        project.branches.push_back("main");
        const auto extra = rng.between(0, 4);
        for (int64_t b = 0; b < extra; ++b) {
            std::string branch = rng.percent(60) ? "feature/" : "fix/";
            branch += pool.word(rng);
            branch += '-';
            branch += std::to_string(rng.between(1, 999));
            project.branches.push_back(std::move(branch));
        }
        projects.push_back(std::move(project));
    }
    return projects;
}

// Busier projects first: project i is drawn with weight 1 / (i + 1).
std::size_t pickProject(SplitMix64& rng, std::size_t count) {
    uint64_t total = 0;
    // With three projects the weights are 720720, 360360 and 240240, so the first gets about 55%
    // of the draws. Both loops must round the division alike, or the weights would no longer sum
    // to `total`.
    for (std::size_t i = 0; i < count; ++i) total += 720720 / (i + 1);
    uint64_t draw = rng.below(total);
    for (std::size_t i = 0; i < count; ++i) {
        const uint64_t weight = 720720 / (i + 1);
        if (draw < weight) return i;
        draw -= weight;
    }
    return count - 1;
}

int64_t pickStart(SplitMix64& rng, const GeneratorOptions& options) {
    const int64_t firstDay = options.endDay - options.days + 1;
    int64_t day = firstDay + static_cast<int64_t>(rng.below(static_cast<uint64_t>(options.days)));
    // Fewer sessions at weekends: 1970-01-01 was a Thursday.
    const int64_t weekday = ((day % 7) + 7 + 3) % 7;  // 0 = Monday
    if (weekday >= 5 && rng.percent(60)) {
        // The second draw covers the whole range and may hit a weekend again, so weekends get
        // rarer but not empty.
        day = firstDay + static_cast<int64_t>(rng.below(static_cast<uint64_t>(options.days)));
    }
    const int64_t minute = rng.between(7 * 60, 22 * 60);
    return day * 86400000 + minute * 60000 + rng.between(0, 59'999);
}

int pickPrompts(SplitMix64& rng) {
    const auto draw = rng.below(100);
    if (draw < 55) return static_cast<int>(rng.between(1, 5));
    if (draw < 88) return static_cast<int>(rng.between(6, 15));
    return static_cast<int>(rng.between(16, 40));
}

std::string uuidText(SplitMix64& rng) {
    char text[36];
    JsonLine::writeUuid(rng, text);
    return {text, sizeof text};
}

// The value of the first `"key":"..."` in `text`, without unescaping; empty when absent.
std::string_view firstValue(std::string_view text, std::string_view key) {
    std::string pattern(1, '"');
    pattern += key;
    // Only compact string values match, without a space after the colon, as JsonLine writes them.
    pattern += "\":\"";
    const auto start = text.find(pattern);
    if (start == std::string_view::npos) return {};
    const auto begin = start + pattern.size();
    const auto end = text.find('"', begin);
    // A value cut off at the end of `text` counts as absent rather than being returned in part.
    if (end == std::string_view::npos) return {};
    return text.substr(begin, end - begin);
}

}  // namespace

GenerationStats generateTree(const GeneratorOptions& options) {
    // pickProject and pickStart both need a non-empty range to draw from.
    if (options.projects < 1) throw std::invalid_argument("at least one project is needed");
    if (options.days < 1) throw std::invalid_argument("at least one day is needed");

    SplitMix64 plan(options.seed);
    // Stream 0 is the text pool's; sessions use index + 1 and so don't share it.
    const TextPool pool(SplitMix64::derive(options.seed, 0));
    const std::vector<Project> projects = makeProjects(plan, pool, options.projects);
    std::filesystem::create_directories(options.root);

    GenerationStats stats;
    SessionWriter writer(pool, stats, options.root);
    const uint64_t sessions =
        options.smallFiles ? *options.smallFiles : std::numeric_limits<uint64_t>::max();
    for (uint64_t index = 0; index < sessions; ++index) {
        // `writer` was given `stats`, and without a file count the loop relies on its bytes
        // growing to come to an end.
        if (!options.smallFiles && stats.bytes >= options.targetBytes) break;
        SessionShape shape;
        // Points into `projects`, which stays unchanged for the whole loop.
        shape.project = &projects[pickProject(plan, projects.size())];
        shape.sessionId = uuidText(plan);
        shape.startMillis = pickStart(plan, options);
        shape.prompts = pickPrompts(plan);
        // Each session draws from its own stream, so its bytes do not depend on the others.
        shape.seed = SplitMix64::derive(options.seed, index + 1);
        if (options.smallFiles) {
            // Overrides the prompts drawn above instead of skipping the draw, so `plan` advances
            // alike in both modes and a seed picks the same projects, ids and start times.
            shape.prompts = 1;
            shape.small = true;
        }
        writer.writeSession(shape, options.smallFiles ? std::numeric_limits<uint64_t>::max()
                                                      : options.targetBytes);
    }
    return stats;
}

uint64_t appendAssistantLine(const std::filesystem::path& file, uint64_t seed,
                             int64_t timestampMillis) {
    std::string head(64 * 1024, '\0');
    uint64_t size = 0;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read '" + file.string() + "'");
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        // Cuts off the unread zero bytes when the file is shorter than 64 KiB.
        head.resize(static_cast<std::size_t>(in.gcount()));
        // Measured before the append, since it feeds the seed below.
        size = std::filesystem::file_size(file);
    }
    std::string_view sessionId = firstValue(head, "sessionId");
    // Kept in a named string because `sessionId` may end up as a view of it.
    const std::string stem = file.stem().string();
    if (sessionId.empty()) sessionId = stem;
    std::string_view cwd = firstValue(head, "cwd");
    if (cwd.empty()) cwd = "/home/dev/work/appended";
    std::string_view branch = firstValue(head, "gitBranch");
    if (branch.empty()) branch = "main";

    const TextPool pool(SplitMix64::derive(seed, 0), std::size_t{64} << 10);
    GenerationStats stats;
    SessionWriter writer(pool, stats, file.parent_path());
    OutputFile out(file.string(), OutputFile::Mode::append, std::size_t{64} << 10);
    // Mixing in the size gives every append to one file its own message id.
    writer.writeLoneAssistantLine(out, SplitMix64::derive(seed, size + 1), sessionId, cwd, branch,
                                  timestampMillis);
    out.close();
    // `stats` started empty, so this is the size of the one appended line.
    return stats.bytes;
}

std::optional<int64_t> parseDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto number = [&](std::size_t from, std::size_t count) -> int64_t {
        int64_t value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            // -1 fails each range check below: year < 0, month < 1, day < 1.
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int64_t year = number(0, 4);
    const int64_t month = number(5, 2);
    const int64_t day = number(8, 2);
    // The month must be checked before it indexes `lengths`.
    if (year < 0 || month < 1 || month > 12 || day < 1) return std::nullopt;
    static constexpr std::array<int, 12> lengths{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int64_t monthLength = lengths[static_cast<std::size_t>(month - 1)] + (month == 2 && leap);
    if (day > monthLength) return std::nullopt;
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

std::optional<uint64_t> parseByteSize(std::string_view text) {
    uint64_t scale = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K': case 'k': scale = uint64_t{1} << 10; break;
        case 'M': case 'm': scale = uint64_t{1} << 20; break;
        case 'G': case 'g': scale = uint64_t{1} << 30; break;
        default: break;
        }
        if (scale != 1) text.remove_suffix(1);
    }
    // Also catches a bare suffix: "G" is empty once its letter is gone.
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const auto digit = static_cast<uint64_t>(ch - '0');
        // Tested before multiplying, as unsigned arithmetic would wrap unnoticed. After
        // 1844674407370955161 a final 5 still fits and gives the maximum, while a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // The largest count for G is 17179869183; one more would be 2^64 bytes.
    if (value > UINT64_MAX / scale) return std::nullopt;
    return value * scale;
}

}  // namespace quendar::loggen
