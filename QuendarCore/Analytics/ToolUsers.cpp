/*
 * Finds the projects and sessions that used a chosen tool, MCP server, skill or plugin. The query
 * side turns the selector into SQL conditions and reads the matching turns of an interval. The
 * builder then filters and prices those turns in memory and groups them twice, by project and by
 * session, into ranked lists. The rest converts selector and result to and from JSON and hashes
 * them.
 */
#include "Analytics/ToolUsers.h"

#include <algorithm>
#include <string_view>

#include "Cube/MeasureColumns.h"
#include "Analytics/TextOrder.h"
#include "Cube/CostOrder.h"
#include "Cube/ValueSupport.h"
#include "Foundation/JsonSupport.h"
#include "Foundation/Pricer.h"
#include "Foundation/Saturating.h"
#include "Store/Statement.h"

namespace quendar::core {

namespace {

// The SQL conditions of a selector on a call row `tt` and on a turn row `t`, with their values.
// Every name is bound, never spliced into the text, so only five statement texts exist.
struct ToolMatch {
    // Placeholders in each condition must match its argument list in number and order, since
    // turns() binds them by position.
    std::string callCondition;
    std::vector<std::string> callArguments;
    std::string turnCondition;
    std::vector<std::string> turnArguments;
};

// A condition of "0" is false for every row. A tool has no column on the turn, so its turn
// condition is "0" and only calls can admit a turn; a plugin is the reverse.
ToolMatch matchOf(const ToolSelector& selector) {
    return std::visit(
        [](const auto& which) -> ToolMatch {
            using Case = std::decay_t<decltype(which)>;
            if constexpr (std::is_same_v<Case, ToolSelector::Tool>) {
                // Without a detail the condition covers the tool's calls whatever their detail is,
                // including NULL.
                if (which.detail) return {"tt.name = ? AND tt.detail = ?", {which.name, *which.detail}, "0", {}};
                return {"tt.name = ?", {which.name}, "0", {}};
            } else if constexpr (std::is_same_v<Case, ToolSelector::McpServer>) {
                // Matches a call named exactly "mcp__" plus the server, or one that goes on with
                // "__" and a tool name. The escape character must be the one serverPattern()
                // writes.
                return {"(tt.name = ? OR tt.name LIKE ? ESCAPE '\\')",
                        {"mcp__" + which.name, ToolUsersQuery::serverPattern(which.name)},
                        "t.mcp_server = ?",
                        {which.name}};
            } else if constexpr (std::is_same_v<Case, ToolSelector::Skill>) {
                // A turn qualifies if it called the "Skill" tool with this detail, or if its own
                // skill column names the skill.
                return {"tt.name = ? AND tt.detail = ?", {"Skill", which.name}, "t.skill = ?", {which.name}};
            } else {
                return {"0", {}, "t.plugin = ?", {which.name}};
            }
        },
        selector.value);
}

// Points into the vector of turns given to build(), which must stay alive and unchanged while the
// rows are made.
struct PricedTurn {
    const ToolUserTurn* turn = nullptr;
    UsageMeasure usage;
};

// Rows keyed by `keyOf(turn)`, ranked and cut.
template <typename KeyOf, typename TitleOf>
std::vector<ToolUserRow> rowsOf(const std::vector<PricedTurn>& turns, KeyOf keyOf, TitleOf titleOf, int64_t limit) {
    // The keys view strings owned by the turns, not those in `rows`, which move when that vector
    // grows. For this reason keyOf must return a reference into the turn and not a copy.
    std::unordered_map<std::string_view, size_t> slots;
    std::vector<ToolUserRow> rows;
    for (const PricedTurn& priced : turns) {
        const std::string& key = keyOf(*priced.turn);
        // rows.size() is the index the new row will get; for a key already present, try_emplace
        // leaves the old index alone.
        auto [slot, isNew] = slots.try_emplace(key, rows.size());
        if (isNew) {
            ToolUserRow row;
            row.name = key;
            // The project comes from the first turn met with this key; later turns add only calls
            // and usage.
            row.project = priced.turn->project;
            row.title = titleOf(key);
            rows.push_back(std::move(row));
        }
        ToolUserRow& row = rows[slot->second];
        row.calls = saturatingAdd(row.calls, priced.turn->calls);
        row.usage += priced.usage;
    }
    // Most calls first, then the cost order, then the name in text order. Rows still tied keep the
    // order in which their keys first appeared.
    std::stable_sort(rows.begin(), rows.end(), [](const ToolUserRow& a, const ToolUserRow& b) {
        if (a.calls != b.calls) return a.calls > b.calls;
        if (auto order = compareCostDescending(a.usage.cost, b.usage.cost); order != 0) return order < 0;
        return textLess(a.name, b.name);
    });
    // The cut comes after sorting, so the top rows survive. A negative limit counts as 0 and gives
    // an empty list, and a limit above the row count changes nothing.
    rows.resize(std::min(rows.size(), static_cast<size_t>(std::max<int64_t>(limit, 0))));
    return rows;
}

}  // namespace

// For the server "my_srv" the name is "mcp__my_srv__" and the pattern "mcp\_\_my\_srv\_\_%". The
// closing "__" keeps the server "git" from matching the tools of "github".
std::string ToolUsersQuery::serverPattern(const std::string& server) {
    const std::string name = "mcp__" + server + "__";
    std::string pattern;
    pattern.reserve(name.size() * 2 + 1);
    // Escaping each character on its own is the same as replacing "\", then "%", then "_".
    for (char c : name) {
        // Unescaped, "_" would match any one character and "%" any run of them, so other servers'
        // tools could slip in.
        if (c == '\\' || c == '%' || c == '_') pattern += '\\';
        pattern += c;
    }
    // This one stays unescaped, as the wildcard for the tool name.
    pattern += '%';
    return pattern;
}

std::vector<ToolUserTurn> ToolUsersQuery::turns(StoreReader& reader, const ToolSelector& selector,
                                                const InstantInterval& interval) {
    const ToolMatch match = matchOf(selector);
    // Counting in a subquery, rather than joining the calls, yields one row per turn: a turn with
    // three matching calls comes back once with calls = 3, and its tokens are not repeated. A turn
    // admitted by the turn condition alone has calls = 0.
    const std::string sql =
        "SELECT t.session_id, t.project, t.model, t.branch, t.effort, t.entrypoint, t.input, t.output, t.cache_read,\n"
        "  t.cache_write, t.cache_write_5m, t.cache_write_1h,\n"
        "  (SELECT COUNT(*) FROM turn_tools tt WHERE tt.turn_id = t.id AND " +
        match.callCondition +
        ") AS calls\n"
        "FROM turns t\n"
        "WHERE t.ts >= ? AND t.ts < ? AND (calls > 0 OR " +
        match.turnCondition + ")";

    // Values go in the order their placeholders stand in the text: the call condition in the
    // SELECT list, then the two time bounds, then the turn condition.
    std::vector<SQLValue> arguments;
    for (const std::string& value : match.callArguments) arguments.push_back(SQLValue::text(value));
    arguments.push_back(SQLValue::integer(interval.start));
    arguments.push_back(SQLValue::integer(interval.end));
    for (const std::string& value : match.turnArguments) arguments.push_back(SQLValue::text(value));

    Statement statement = reader.connection().prepare(sql);
    statement.bindAll(arguments);
    std::vector<ToolUserTurn> turns;
    while (statement.step()) {
        ToolUserTurn turn;
        turn.sessionId = statement.text(0);
        turn.project = statement.text(1);
        turn.model = statement.text(2);
        turn.branch = statement.text(3);
        turn.effort = statement.optionalText(4);
        turn.entrypoint = statement.optionalText(5);
        // The six token columns take indexes 6 to 11, which puts the call count at 12.
        turn.tokens = readTokenCounts(statement, 6);
        turn.calls = statement.int64(12);
        turns.push_back(std::move(turn));
    }
    return turns;
}

// Time is not tested here: the turns are expected to come from the wanted interval already, and
// the filter sees only model, project, branch, effort and entrypoint.
ToolUsers ToolUsersBuilder::build(const ToolSelector& selector, const std::vector<ToolUserTurn>& turns,
                                  const UsageFilter& filter,
                                  const SessionTitleMap& titles, int64_t limit,
                                  const PriceBook& book) {
    Pricer pricer(book);
    std::vector<PricedTurn> priced;
    priced.reserve(turns.size());
    for (const ToolUserTurn& turn : turns) {
        // Keeps a missing value distinct from an empty one, and views the turn's text without
        // copying it.
        const auto optionalView = [](const std::optional<std::string>& text) -> std::optional<std::string_view> {
            if (!text) return std::nullopt;
            return std::string_view(*text);
        };
        if (!filter.permits(turn.model, turn.project, turn.branch, optionalView(turn.effort),
                            optionalView(turn.entrypoint)))
            continue;
        RawMeasure raw;
        // Each turn counts as one, so a row's summed usage also holds its number of turns, however
        // many calls they made.
        raw.turns = 1;
        raw.tokens = turn.tokens;
        priced.push_back(PricedTurn{&turn, pricer.price(turn.model, raw)});
    }

    ToolUsers users;
    users.selector = selector;
    // Both lists are made from the same priced turns, and the limit applies to each separately.
    // Project rows carry no title.
    users.projects = rowsOf(
        priced, [](const ToolUserTurn& turn) -> const std::string& { return turn.project; },
        [](const std::string&) { return std::optional<std::string>(); }, limit);
    users.sessions = rowsOf(
        priced, [](const ToolUserTurn& turn) -> const std::string& { return turn.sessionId; },
        [&titles](const std::string& session) -> std::optional<std::string> {
            const int32_t found = titles.indexOf(session);
            if (found == SessionTitleMap::none) return std::nullopt;
            // A custom title wins over a generated one; a session with neither has no title.
            const std::optional<std::string_view> title = titles.custom(found) ? titles.custom(found) : titles.generated(found);
            return title ? std::optional<std::string>(std::string(*title)) : std::nullopt;
        },
        limit);
    return users;
}

namespace {

constexpr const char* invalidKeyCount = "Invalid number of keys found, expected one.";

// The one-name cases wrap their value under "_0", so a skill reads {"skill": {"_0": "name"}},
// while a tool uses "name" and "detail".
json::Json nameOnly(const std::string& name) { return json::Json{{"_0", name}}; }

}  // namespace

void to_json(json::Json& out, const ToolSelector& value) {
    std::visit(
        [&out](const auto& which) {
            using Case = std::decay_t<decltype(which)>;
            if constexpr (std::is_same_v<Case, ToolSelector::Tool>) {
                json::Json payload{{"name", which.name}};
                json::putOptional(payload, "detail", which.detail);
                out = json::Json{{"tool", payload}};
            } else if constexpr (std::is_same_v<Case, ToolSelector::McpServer>) {
                out = json::Json{{"mcpServer", nameOnly(which.name)}};
            } else if constexpr (std::is_same_v<Case, ToolSelector::Skill>) {
                out = json::Json{{"skill", nameOnly(which.name)}};
            } else {
                out = json::Json{{"plugin", nameOnly(which.name)}};
            }
        },
        value.value);
}

// Exactly one of the four case keys must be present. Two of them, or none, throw the same error as
// input that is not an object; keys outside the list are not counted.
void from_json(const json::Json& in, ToolSelector& value) {
    static constexpr const char* cases[] = {"tool", "mcpServer", "skill", "plugin"};
    if (!in.is_object()) throw json::DecodeError(invalidKeyCount);
    const char* found = nullptr;
    int count = 0;
    for (const char* key : cases)
        if (in.contains(key)) {
            found = key;
            ++count;
        }
    if (count != 1) throw json::DecodeError(invalidKeyCount);
    const json::Json& payload = in.at(found);
    // As a string_view, the comparisons below test the text and not the pointer.
    const std::string_view which(found);
    if (which == "tool") {
        value.value = ToolSelector::Tool{json::requireString(payload, "name"), json::optionalString(payload, "detail")};
    } else if (which == "mcpServer") {
        value.value = ToolSelector::McpServer{json::requireString(payload, "_0")};
    } else if (which == "skill") {
        value.value = ToolSelector::Skill{json::requireString(payload, "_0")};
    } else {
        value.value = ToolSelector::Plugin{json::requireString(payload, "_0")};
    }
}

void to_json(json::Json& out, const ToolUserRow& value) {
    out = json::Json{{"name", value.name}, {"project", value.project}, {"calls", value.calls}, {"usage", value.usage}};
    json::putOptional(out, "title", value.title);
}

void from_json(const json::Json& in, ToolUserRow& value) {
    value.name = json::requireString(in, "name");
    value.project = json::requireString(in, "project");
    value.title = json::optionalString(in, "title");
    value.calls = json::requireInt64(in, "calls");
    value.usage = json::require(in, "usage").get<UsageMeasure>();
}

void to_json(json::Json& out, const ToolUsers& value) {
    out = json::Json{{"selector", value.selector}, {"projects", value.projects}, {"sessions", value.sessions}};
}

namespace {

// Checks the type first, so that a value other than an array gives an error naming the key.
std::vector<ToolUserRow> rowList(const json::Json& in, const char* key) {
    const json::Json& list = json::require(in, key);
    if (!list.is_array()) throw json::DecodeError(std::string("\"") + key + "\" must be an array");
    std::vector<ToolUserRow> rows;
    for (const json::Json& item : list) rows.push_back(item.get<ToolUserRow>());
    return rows;
}

}  // namespace

void from_json(const json::Json& in, ToolUsers& value) {
    value.selector = json::require(in, "selector").get<ToolSelector>();
    value.projects = rowList(in, "projects");
    value.sessions = rowList(in, "sessions");
}

}  // namespace quendar::core

using quendar::core::detail::hashMixValue;

size_t std::hash<quendar::core::ToolSelector>::operator()(const quendar::core::ToolSelector& value) const noexcept {
    // The case index goes in first, so a skill and a plugin of the same name feed different input
    // to the hash.
    size_t h = std::hash<size_t>{}(value.value.index());
    std::visit(
        [&h](const auto& which) {
            h = hashMixValue(h, which.name);
            if constexpr (std::is_same_v<std::decay_t<decltype(which)>, quendar::core::ToolSelector::Tool>) {
                h = hashMixValue(h, which.detail.has_value());
                if (which.detail) h = hashMixValue(h, *which.detail);
            }
        },
        value.value);
    return h;
}

size_t std::hash<quendar::core::ToolUserRow>::operator()(const quendar::core::ToolUserRow& value) const noexcept {
    size_t h = std::hash<std::string>{}(value.name);
    h = hashMixValue(h, value.project);
    // Hashing the presence flag as well keeps a missing title apart from an empty one.
    h = hashMixValue(h, value.title.has_value());
    if (value.title) h = hashMixValue(h, *value.title);
    h = hashMixValue(h, value.calls);
    return hashMixValue(h, value.usage);
}

size_t std::hash<quendar::core::ToolUsers>::operator()(const quendar::core::ToolUsers& value) const noexcept {
    size_t h = std::hash<quendar::core::ToolSelector>{}(value.selector);
    for (const auto& row : value.projects) h = hashMixValue(h, row);
    // The count marks where the projects end, so a row moved from the end of one list to the start
    // of the other changes what is hashed.
    h = hashMixValue(h, value.projects.size());
    for (const auto& row : value.sessions) h = hashMixValue(h, row);
    return h;
}
