/*
 * Produces session logs as JSON lines, with all random choices drawn from seeded generators. A
 * session writes prompts; each prompt runs a loop of assistant messages, tool calls and tool
 * results, and a task call runs the same loop again for a subagent with its own file and
 * conversation state. The conversation carries the clock, the uuid of the last chained line, the
 * context size and the generator. Every line is built in the one shared line buffer, so a line
 * must be emitted before another is begun. The order of the random draws is part of the result:
 * adding or moving a draw changes what a seed produces.
 */
#include "loggen/SessionWriter.h"

#include <algorithm>
#include <array>

namespace quendar::loggen {

namespace {

// The chance of an entry is its weight divided by the sum of the weights in its table, so the
// weights need not add up to 100.
struct Weighted {
    std::string_view value;
    unsigned weight;
};

// Draws a number below the total weight and walks the table, subtracting the weights it passes.
// With the entrypoints table, a draw of 85 is not below 80, becomes 5, and 5 is below 12, so the
// second entry is picked.
template <std::size_t N>
std::string_view pick(SplitMix64& rng, const std::array<Weighted, N>& table) {
    unsigned total = 0;
    for (const auto& entry : table) total += entry.weight;
    auto draw = static_cast<unsigned>(rng.below(total));
    for (const auto& entry : table) {
        if (draw < entry.weight) return entry.value;
        draw -= entry.weight;
    }
    // The loop returns for any draw below the total; this only gives the function a value on every
    // path.
    return table.back().value;
}

constexpr std::array<Weighted, 6> mainModels{{
    {"claude-opus-4-5-20251101", 45},
    {"claude-sonnet-4-5-20250929", 30},
    {"claude-opus-4-1-20250805", 8},
    {"claude-sonnet-4-20250514", 7},
    {"claude-haiku-4-5-20251001", 8},
    {"claude-3-5-haiku-20241022", 2},
}};

constexpr std::array<Weighted, 4> entrypoints{{
    {"cli", 80}, {"claude-vscode", 12}, {"sdk-ts", 5}, {"sdk-py", 3}}};

// The empty value stands for no effort setting: writeAssistantMessage then leaves the field out.
constexpr std::array<Weighted, 4> efforts{{{"", 70}, {"high", 15}, {"medium", 10}, {"low", 5}}};

constexpr std::array<Weighted, 5> agentTypes{{
    {"Explore", 40}, {"general-purpose", 30}, {"Plan", 12}, {"code-reviewer", 10},
    {"test-runner", 8}}};

constexpr std::array<std::string_view, 6> mcpTools{
    "mcp__github__get_issue", "mcp__github__create_pull_request", "mcp__linear__list_issues",
    "mcp__playwright__browser_snapshot", "mcp__context7__get-library-docs",
    "mcp__sentry__search_events"};

constexpr std::array<std::string_view, 5> skills{"pdf", "docx", "xlsx", "frontend-design",
                                                 "release-notes"};

constexpr std::array<std::string_view, 6> extensions{"ts", "cpp", "py", "go", "rs", "md"};

constexpr std::array<std::string_view, 5> versions{"2.0.14", "2.0.28", "2.0.37", "2.0.55",
                                                   "2.0.64"};

}  // namespace

SessionWriter::SessionWriter(const TextPool& pool, GenerationStats& stats,
                             std::filesystem::path root)
    : pool_(pool), stats_(stats), root_(std::move(root)) {}

// Copies the prefix and adds random characters from a set of 62, stopping early if the id is full.
// The prefix itself has to fit. "toolu_01" with a count of 22 gives 30 characters.
ShortId SessionWriter::randomId(SplitMix64& rng, std::string_view prefix, int count) {
    static constexpr char digits[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    ShortId id;
    for (char ch : prefix) id.text[id.size++] = ch;
    for (int i = 0; i < count && id.size < sizeof id.text; ++i) id.text[id.size++] = digits[rng.below(62)];
    return id;
}

// The uuid text is exactly 36 characters, so the size is set by hand and no terminator is stored.
ShortId SessionWriter::newUuid(SplitMix64& rng) {
    ShortId id;
    char text[36];
    JsonLine::writeUuid(rng, text);
    std::copy(text, text + 36, id.text);
    id.size = 36;
    return id;
}

// ---- line frame ---------------------------------------------------------------------------

void SessionWriter::beginLine(Conversation& c) {
    // Discards the previous line's content and leaves the outer object open: callers add their own
    // fields, call stamp, and emit closes the object.
    line_.clear();
    line_.open();
    // Only a conversation that has not stamped a line yet has no parent; after that, each line
    // points at the last stamped one.
    if (c.parentUuid.empty()) {
        line_.key("parentUuid").null();
    } else {
        line_.field("parentUuid", c.parentUuid.view());
    }
    // A non-empty agent id is what marks a conversation as a subagent's, here and in
    // writeAssistantMessage.
    line_.flag("isSidechain", !c.agentId.empty());
    line_.field("userType", "external");
    line_.field("cwd", c.cwd);
    line_.field("sessionId", c.sessionId);
    line_.field("version", c.version);
    line_.field("gitBranch", c.branch);
    if (!c.agentId.empty()) line_.field("agentId", c.agentId.view());
}

// Gives the line its uuid and makes that uuid the parent of the next line. It has to run after
// beginLine, which writes the old parent, and once per line. Snapshots and titles never call it,
// so the chain passes over them.
void SessionWriter::stamp(Conversation& c, std::string_view type) {
    ShortId uuid = newUuid(c.rng);
    line_.field("type", type);
    line_.field("uuid", uuid.view());
    line_.key("timestamp").timestamp(c.clock);
    c.parentUuid = uuid;
}

// Closes only the outer object, so every nested object or array must be closed by now. The size is
// taken after the newline is added, so the byte count matches what reaches the file. The
// statistics are shared by all files this writer produces, subagent files included.
void SessionWriter::emit(Conversation& c, bool assistant) {
    line_.close();
    line_.appendText("\n");
    c.out->write(line_.view());
    stats_.lines += 1;
    stats_.bytes += line_.size();
    if (assistant) stats_.assistantLines += 1;
}

// The ranges passed in are positive, so timestamps never run backwards within a file.
void SessionWriter::tick(Conversation& c, int64_t lowMillis, int64_t highMillis) {
    c.clock += c.rng.between(lowMillis, highMillis);
}

// ---- sessions -----------------------------------------------------------------------------

void SessionWriter::writeSession(const SessionShape& shape, uint64_t stopAtBytes) {
    const std::filesystem::path folder = root_ / shape.project->folder;
    std::filesystem::create_directories(folder);
    OutputFile out((folder / (shape.sessionId + ".jsonl")).string(), OutputFile::Mode::truncate);
    stats_.files += 1;

    Conversation c;
    c.out = &out;
    // Each session has its own generator, seeded from its shape, so its draws do not depend on how
    // many were made for the sessions before it.
    c.rng = SplitMix64(shape.seed);
    c.project = shape.project;
    c.sessionId = shape.sessionId;
    c.small = shape.small;
    c.clock = shape.startMillis;
    c.cwd = shape.project->cwd;
    std::string subfolder;
    // One session in ten works in a package folder below the project. Only the recorded working
    // directory changes; the log still goes into the project's folder.
    if (c.rng.percent(10)) {
        subfolder = shape.project->cwd + "/packages/" + std::string(pool_.word(c.rng));
        c.cwd = subfolder;
    }
    c.branch = shape.project->branches[c.rng.below(shape.project->branches.size())];
    c.version = versions[c.rng.below(versions.size())];
    c.model = pick(c.rng, mainModels);
    c.entrypoint = pick(c.rng, entrypoints);
    c.effort = pick(c.rng, efforts);
    c.hooks = c.rng.percent(90);
    c.oneHourCache = c.rng.percent(70);
    // Starting context size in tokens. drawUsage reports it as cache reads and lets it grow with
    // every message.
    c.context = c.rng.between(8000, 20000);

    const bool customTitle = c.rng.percent(15);
    // Drawn even when there will be no custom title, so the choice does not shift the draws that
    // follow. The title is never written if the byte limit ends the session before this prompt.
    const int customTitleAt = static_cast<int>(c.rng.below(static_cast<uint64_t>(shape.prompts)));
    for (int prompt = 0; prompt < shape.prompts; ++prompt) {
        if (prompt > 0) {
            // The limit is checked only between prompts, so the first prompt is always written,
            // and the total can pass the limit by whatever the last prompt and its subagents add.
            if (stats_.bytes >= stopAtBytes) break;
            tick(c, 20'000, 1'200'000);  // the user reads, thinks, types
            if (c.rng.percent(5)) c.model = pick(c.rng, mainModels);
        }
        writePrompt(c, prompt == 0);
        if (customTitle && prompt == customTitleAt) writeTitle(c, true);
    }
    // Close explicitly, since the destructor would hide a failed final write.
    out.close();
}

void SessionWriter::writePrompt(Conversation& c, bool first) {
    // A skill launched during one prompt is credited only until the next prompt begins.
    c.activeSkill = {};
    if (!c.small && c.rng.percent(4)) writeLocalCommand(c);
    writeSnapshot(c);

    beginLine(c);
    line_.object("message").field("role", "user");
    // User content comes in two shapes, a plain string or a list with one text block, so that
    // readers of the logs meet both.
    if (c.rng.percent(70)) {
        line_.field("content", pool_.text(c.rng, c.rng.between(30, 1500)));
    } else {
        line_.array("content").open().field("type", "text");
        line_.field("text", pool_.text(c.rng, c.rng.between(30, 3000))).close().closeArray();
    }
    line_.close();
    stamp(c, "user");
    if (!c.small) {
        line_.object("thinkingMetadata").field("level", "high").flag("disabled", false);
        line_.array("triggers").closeArray().close();
    }
    emit(c);

    // A limit of 2 lets a small session make one round of tool calls and then answer. A limit of 1
    // means an answer without tools.
    runToolLoop(c, c.small ? 2 : static_cast<int>(c.rng.between(1, 14)));
    if (first && c.rng.percent(80)) writeTitle(c, false);
}

// The agentic loop: the model calls tools until it answers without any.
void SessionWriter::runToolLoop(Conversation& c, int maxMessages) {
    std::vector<PendingTool> tools;
    // The last message allowed may not call tools, so the loop always ends on a message without
    // calls, and every call written has its result after it.
    for (int message = 0; message < maxMessages; ++message) {
        if (!c.small) {
            // Checked before the next message is written. The compaction sets the context back to
            // at most about 30,000, far enough below the limit that it does not trigger again at
            // once.
            if (c.context > 160'000) writeCompaction(c);
            if (c.rng.percent(2)) writeApiErrorSystemLine(c);
            if (c.rng.percent(1)) writeSyntheticErrorLine(c);
        }
        tools.clear();
        tick(c, 1'500, 40'000);
        writeAssistantMessage(c, message + 1 < maxMessages, !c.small, tools);
        if (tools.empty()) break;
        // Results follow in the order of the calls, one at a time: a subagent runs to its end
        // before the next tool's result is written.
        for (PendingTool& tool : tools) {
            if (c.hooks) writeHookProgress(c, tool, "PreToolUse");
            writeToolResult(c, tool);
            if (c.hooks) writeHookProgress(c, tool, "PostToolUse");
        }
    }
}

// ---- assistant messages -------------------------------------------------------------------

SessionWriter::Usage SessionWriter::drawUsage(Conversation& c, bool thinking, bool web) {
    Usage usage;
    usage.input = c.rng.percent(90) ? c.rng.between(1, 12) : c.rng.between(200, 9000);
    // The context as it stood before this message counts as read from the cache. With a context of
    // 10,000, 2,000 created and 500 output, this message reports 10,000 and the next one starts
    // from 12,500 plus any tool output.
    usage.cacheRead = c.context;
    usage.cacheCreation = c.rng.percent(8) ? 0 : c.rng.between(100, 6000);
    // The whole amount goes to one of the two cache lifetimes, so the two parts always add up to
    // the cache creation total.
    if (c.oneHourCache) {
        usage.cache1h = usage.cacheCreation;
    } else {
        usage.cache5m = usage.cacheCreation;
    }
    usage.output = c.rng.between(8, 1200) + (thinking ? c.rng.between(100, 3000) : 0);
    // Thinking tokens are part of the output, not an addition to it. With thinking, the output is
    // at least 8 + 100 = 108, so the range starting at 50 is never empty.
    if (thinking && c.rng.percent(30)) usage.thinking = c.rng.between(50, usage.output);
    // A message that calls web search always reports server tool use; some others report it with
    // zero counts.
    if (web || c.rng.percent(40)) {
        usage.webSearches = web ? c.rng.between(1, 3) : 0;
        usage.webFetches = 0;
    }
    c.context += usage.cacheCreation + usage.output;
    // Adds the full cache read for every message, so a long conversation's total grows much faster
    // than its context.
    c.totalTokens += usage.input + usage.cacheCreation + usage.cacheRead + usage.output;
    return usage;
}

void SessionWriter::writeUsage(const Usage& usage) {
    line_.object("usage");
    line_.field("input_tokens", usage.input);
    line_.field("cache_creation_input_tokens", usage.cacheCreation);
    line_.field("cache_read_input_tokens", usage.cacheRead);
    line_.object("cache_creation");
    line_.field("ephemeral_5m_input_tokens", usage.cache5m);
    line_.field("ephemeral_1h_input_tokens", usage.cache1h);
    line_.close();
    line_.field("output_tokens", usage.output);
    // A negative count means the block is left out of the line; zero is a real value and is
    // written.
    if (usage.webSearches >= 0) {
        line_.object("server_tool_use");
        line_.field("web_search_requests", usage.webSearches);
        line_.field("web_fetch_requests", usage.webFetches);
        line_.close();
    }
    if (usage.thinking >= 0) {
        line_.object("output_tokens_details").field("thinking_tokens", usage.thinking).close();
    }
    line_.field("service_tier", "standard");
    line_.close();
}

// Decides the tools, the usage and the ids first, then writes the lines. The tools vector is
// handed back to the loop with the ids drawn here and the names, paths and texts filled in by
// writeToolInput, which the result lines need.
void SessionWriter::writeAssistantMessage(Conversation& c, bool mayCallTools, bool mayThink,
                                          std::vector<PendingTool>& tools) {
    const bool thinking = mayThink && c.rng.percent(40);
    int toolCount = 0;
    if (mayCallTools) {
        const auto draw = c.rng.below(100);
        // Of 100 draws, 12 give no tool, 60 give one, 18 give two and 10 give three; a draw of 75,
        // for instance, gives two. No tool means this message ends the loop.
        toolCount = draw < 12 ? 0 : draw < 72 ? 1 : draw < 90 ? 2 : 3;
    }
    // Text is forced when there are no tools, so a message always has at least one block and
    // writes at least one line.
    const bool text = toolCount == 0 || c.rng.percent(25);

    for (int i = 0; i < toolCount; ++i) {
        PendingTool tool;
        const auto draw = c.rng.below(100);
        // The limits are cumulative: a draw of 50 is past 48 and below 62, so it is an edit, which
        // has 14 chances in 100.
        tool.kind = draw < 26   ? Tool::read
                    : draw < 48 ? Tool::bash
                    : draw < 62 ? Tool::edit
                    : draw < 66 ? Tool::write
                    : draw < 73 ? Tool::grep
                    : draw < 77 ? Tool::glob
                    : draw < 82 ? Tool::todo
                    : draw < 87 ? Tool::task
                    : draw < 93 ? Tool::mcp
                    : draw < 95 ? Tool::skill
                    : draw < 97 ? Tool::search
                                : Tool::fetch;
        // Subagents launch no subagents; small trees have no subagent files.
        if (tool.kind == Tool::task && (c.small || !c.agentId.empty())) tool.kind = Tool::read;
        tool.id = randomId(c.rng, "toolu_01", 22);
        tools.push_back(std::move(tool));
    }
    bool web = false;
    for (const PendingTool& tool : tools) web = web || tool.kind == Tool::search;

    // Drawn once per message, so the context grows once, yet every block's line repeats the same
    // usage. Adding up usage over lines would count a message with three blocks three times; the
    // message id tells which lines belong together.
    const Usage usage = drawUsage(c, thinking, web);
    const ShortId messageId = randomId(c.rng, "msg_01", 22);
    const ShortId requestId = randomId(c.rng, "req_011C", 20);
    const int blocks = (thinking ? 1 : 0) + (text ? 1 : 0) + toolCount;

    // One line per content block, all with the message's id and usage.
    for (int block = 0; block < blocks; ++block) {
        // Blocks arrive a moment apart, so lines of one message differ in timestamp as well as
        // uuid.
        if (block > 0) tick(c, 50, 3'000);
        const bool last = block + 1 == blocks;
        beginLine(c);
        line_.object("message");
        line_.field("model", c.model);
        line_.field("id", messageId.view());
        line_.field("type", "message");
        line_.field("role", "assistant");
        line_.array("content").open();
        if (thinking && block == 0) {
            line_.field("type", "thinking");
            line_.field("thinking", pool_.text(c.rng, c.rng.between(200, 4000)));
            line_.field("signature", pool_.base64(c.rng, c.rng.between(200, 1200)));
        } else if (text && block == (thinking ? 1 : 0)) {
            line_.field("type", "text");
            line_.field("text", pool_.text(c.rng, c.rng.between(40, 1800)));
        } else {
            // Blocks come in the order thinking, text, tools, so the tool index is the block index
            // minus the blocks before it. With thinking, text and two tools, block 2 is tool 0 and
            // block 3 is tool 1.
            PendingTool& tool = tools[block - (thinking ? 1 : 0) - (text ? 1 : 0)];
            line_.field("type", "tool_use");
            line_.field("id", tool.id.view());
            writeToolInput(c, tool);
        }
        line_.close().closeArray();
        // Only the line of the last block knows why the message stopped; the earlier ones carry
        // null.
        if (last) {
            line_.field("stop_reason", toolCount > 0 ? "tool_use" : "end_turn");
        } else {
            line_.key("stop_reason").null();
        }
        line_.key("stop_sequence").null();
        writeUsage(usage);
        line_.close();
        line_.field("requestId", requestId.view());
        stamp(c, "assistant");
        if (!c.effort.empty()) line_.field("effort", c.effort);
        line_.field("entrypoint", c.entrypoint);
        // Set when a skill's result is written, so the message that launched the skill does not
        // carry it, but later ones in the same prompt do.
        if (!c.activeSkill.empty()) line_.field("attributionSkill", c.activeSkill);
        emit(c, true);
    }
}

// Replaces the content of out. The path always starts with the working directory and a slash,
// which writeSnapshot relies on when it cuts that part off.
void SessionWriter::makePath(Conversation& c, std::string& out) {
    out.assign(c.cwd);
    out += "/src/";
    out += pool_.word(c.rng);
    out += '/';
    out += pool_.word(c.rng);
    out += '.';
    out += extensions[c.rng.below(extensions.size())];
}

// Writes the tool's name and arguments and stores in the tool what later lines repeat, so it must
// run before writeHookProgress and writeToolResult. Each case opens the "input" object and leaves
// it open for the single close at the end; a new case must do the same.
void SessionWriter::writeToolInput(Conversation& c, PendingTool& tool) {
    switch (tool.kind) {
    case Tool::read:
        tool.name = "Read";
        makePath(c, tool.path);
        line_.field("name", tool.name).object("input").field("file_path", tool.path);
        if (c.rng.percent(20)) line_.field("offset", c.rng.between(1, 400)).field("limit", 200);
        break;
    case Tool::bash:
        tool.name = "Bash";
        line_.field("name", tool.name).object("input");
        line_.field("command", pool_.text(c.rng, c.rng.between(20, 300)));
        line_.field("description", pool_.text(c.rng, c.rng.between(16, 60)));
        break;
    case Tool::edit:
        tool.name = "Edit";
        makePath(c, tool.path);
        line_.field("name", tool.name).object("input").field("file_path", tool.path);
        line_.field("old_string", pool_.text(c.rng, c.rng.between(40, 1500)));
        line_.field("new_string", pool_.text(c.rng, c.rng.between(40, 1800)));
        break;
    case Tool::write:
        tool.name = "Write";
        makePath(c, tool.path);
        // Kept in the tool because the structured result repeats the written content.
        tool.text = pool_.text(c.rng, c.small ? 400 : c.rng.between(500, 15000));
        line_.field("name", tool.name).object("input").field("file_path", tool.path);
        line_.field("content", tool.text);
        break;
    case Tool::grep:
        tool.name = "Grep";
        line_.field("name", tool.name).object("input").field("pattern", pool_.word(c.rng));
        line_.field("path", c.cwd).field("output_mode", "content");
        break;
    case Tool::glob:
        tool.name = "Glob";
        line_.field("name", tool.name).object("input").key("pattern");
        line_.beginText().appendText("**/").appendText(pool_.word(c.rng)).appendText("*.");
        line_.appendText(extensions[c.rng.below(extensions.size())]).endText();
        break;
    case Tool::todo: {
        tool.name = "TodoWrite";
        line_.field("name", tool.name).object("input").array("todos");
        const auto count = c.rng.between(2, 6);
        for (int64_t i = 0; i < count; ++i) {
            line_.open().field("content", pool_.text(c.rng, c.rng.between(20, 90)));
            // Exactly one item, the first, is in progress.
            line_.field("status", i == 0 ? "in_progress" : "pending");
            line_.field("activeForm", pool_.text(c.rng, c.rng.between(20, 90))).close();
        }
        line_.closeArray();
        break;
    }
    case Tool::task:
        tool.name = c.rng.percent(80) ? "Task" : "Agent";
        tool.agentType = pick(c.rng, agentTypes);
        // This prompt is also the first user line in the subagent's file and is repeated in the
        // structured result.
        tool.text = pool_.text(c.rng, c.rng.between(200, 3000));
        line_.field("name", tool.name).object("input");
        line_.field("description", pool_.text(c.rng, c.rng.between(16, 50)));
        line_.field("prompt", tool.text).field("subagent_type", tool.agentType);
        break;
    case Tool::mcp:
        tool.name = mcpTools[c.rng.below(mcpTools.size())];
        line_.field("name", tool.name).object("input").field("owner", "acme");
        line_.field("repo", c.project->name).field("issue_number", c.rng.between(1, 4000));
        break;
    case Tool::skill:
        tool.name = "Skill";
        // The agent type field also holds the skill's name; the result line and the skill credit
        // read it from there.
        tool.agentType = skills[c.rng.below(skills.size())];
        line_.field("name", tool.name).object("input").field("skill", tool.agentType);
        break;
    case Tool::search:
        tool.name = "WebSearch";
        line_.field("name", tool.name).object("input");
        line_.field("query", pool_.text(c.rng, c.rng.between(20, 80)));
        break;
    case Tool::fetch:
        tool.name = "WebFetch";
        line_.field("name", tool.name).object("input");
        line_.key("url").beginText().appendText("https://docs.example.com/");
        line_.appendText(pool_.word(c.rng)).endText();
        line_.field("prompt", pool_.text(c.rng, c.rng.between(30, 200)));
        break;
    }
    line_.close();
}

// ---- tool results -------------------------------------------------------------------------

std::size_t SessionWriter::resultSize(Conversation& c) {
    if (c.small) return static_cast<std::size_t>(c.rng.between(100, 1500));
    // Most results are small, but a few are very large: 70 in 100 stay within 4,000, 25 within
    // 20,000, and the last 5 go up to 100,000.
    const auto draw = c.rng.below(100);
    if (draw < 70) return static_cast<std::size_t>(c.rng.between(200, 4000));
    if (draw < 95) return static_cast<std::size_t>(c.rng.between(4000, 20000));
    return static_cast<std::size_t>(c.rng.between(20000, 100000));
}

void SessionWriter::writeToolResult(Conversation& c, PendingTool& tool) {
    c.toolUses += 1;
    AgentOutcome agent;
    std::string_view report;
    if (tool.kind == Tool::task) {
        // The subagent's whole file is written before this result line is begun, because both use
        // the same line buffer; starting the line earlier would lose it.
        agent = writeSubagent(c, tool);
        // The duration is measured from the parent's clock, so adding it moves the parent to the
        // moment of the subagent's last line.
        c.clock += agent.durationMs;
        report = pool_.text(c.rng, c.rng.between(400, 5000));
    } else {
        tick(c, 100, tool.kind == Tool::bash ? 60'000 : 4'000);
    }

    // Tasks are tested first and so never fail: their subagent file already exists and the result
    // has to name it.
    const bool failed = tool.kind != Tool::task && c.rng.percent(3);
    std::string_view output;
    if (!failed) {
        switch (tool.kind) {
        case Tool::read: case Tool::bash: case Tool::grep: case Tool::glob: case Tool::mcp:
        case Tool::search: case Tool::fetch:
            output = pool_.text(c.rng, resultSize(c));
            break;
        case Tool::edit:
            output = pool_.text(c.rng, c.rng.between(300, 2000));
            break;
        default:
            break;
        }
    }
    // Reckons one token for every four bytes: an output of 4,000 bytes adds 1,000 tokens to the
    // next message's cache reads.
    c.context += static_cast<int64_t>(output.size() / 4);

    beginLine(c);
    line_.object("message").field("role", "user").array("content").open();
    line_.field("tool_use_id", tool.id.view()).field("type", "tool_result");
    line_.key("content");
    if (failed) {
        line_.beginText().appendText("<tool_use_error>");
        line_.appendText(pool_.text(c.rng, c.rng.between(40, 300)));
        line_.appendText("</tool_use_error>").endText();
        line_.flag("is_error", true);
    } else {
        switch (tool.kind) {
        case Tool::write:
            line_.beginText().appendText("File created successfully at: ").appendText(tool.path);
            line_.endText();
            break;
        case Tool::todo:
            line_.str("Todos have been modified successfully. Ensure that you continue to use the "
                      "todo list to track your progress.");
            break;
        case Tool::skill:
            line_.beginText().appendText("Launching skill: ").appendText(tool.agentType).endText();
            break;
        case Tool::task: case Tool::mcp:
            line_.openArray().open().field("type", "text");
            line_.field("text", tool.kind == Tool::task ? report : output).close().closeArray();
            break;
        case Tool::edit:
            line_.beginText().appendText("The file ").appendText(tool.path);
            // appendText copies its text unchanged, as emit's newline shows, so the line break
            // inside this JSON string has to be written in its escaped form.
            line_.appendText(" has been updated. Here's the result of running `cat -n` on a "
                             "snippet of the edited file:\\n");
            line_.appendText(output).endText();
            break;
        default:
            line_.str(output);
            break;
        }
        line_.flag("is_error", false);
    }
    line_.close().closeArray().close();
    stamp(c, "user");

    // The structured result Claude Code keeps beside the text; it often repeats the output.
    if (failed) {
        // Sits beside the message, not inside it. A failed call has a plain string here where a
        // successful one has an object, or a list for MCP tools, so readers cannot assume one
        // type.
        line_.key("toolUseResult").beginText().appendText("Error: ");
        line_.appendText(pool_.text(c.rng, c.rng.between(40, 200))).endText();
    } else {
        switch (tool.kind) {
        case Tool::read:
            line_.object("toolUseResult").field("type", "text").object("file");
            line_.field("filePath", tool.path).field("content", output);
            line_.field("numLines", c.rng.between(5, 2000)).field("startLine", 1);
            line_.field("totalLines", c.rng.between(5, 4000)).close().close();
            break;
        case Tool::bash:
            line_.object("toolUseResult").field("stdout", output).field("stderr", "");
            line_.flag("interrupted", false).flag("isImage", false).close();
            break;
        case Tool::edit:
            line_.object("toolUseResult").field("filePath", tool.path);
            // Drawn separately from the snippet in the message text and not counted in the
            // context, since only the log keeps it.
            line_.field("originalFile", pool_.text(c.rng, resultSize(c)));
            line_.array("structuredPatch").open().field("oldStart", c.rng.between(1, 900));
            line_.field("oldLines", c.rng.between(1, 40)).field("newStart", c.rng.between(1, 900));
            line_.field("newLines", c.rng.between(1, 40)).array("lines");
            line_.str(pool_.text(c.rng, c.rng.between(40, 400))).closeArray().close().closeArray();
            line_.flag("userModified", false).flag("replaceAll", false).close();
            break;
        case Tool::write:
            line_.object("toolUseResult").field("type", "create").field("filePath", tool.path);
            line_.field("content", tool.text).close();
            break;
        case Tool::grep: case Tool::glob:
            line_.object("toolUseResult").field("mode", "content");
            line_.field("numFiles", c.rng.between(0, 60)).array("filenames").closeArray();
            line_.field("content", output).field("numLines", c.rng.between(0, 300)).close();
            break;
        case Tool::todo:
            line_.object("toolUseResult").array("oldTodos").closeArray();
            line_.array("newTodos").closeArray().close();
            break;
        case Tool::task:
            line_.object("toolUseResult").field("status", "completed").field("prompt", tool.text);
            line_.field("agentId", tool.agentId.view()).field("agentType", tool.agentType);
            line_.array("content").open().field("type", "text").field("text", report).close();
            line_.closeArray().field("totalDurationMs", agent.durationMs);
            line_.field("totalTokens", agent.tokens).field("totalToolUseCount", agent.toolUses);
            line_.close();
            break;
        case Tool::mcp:
            // A list, not an object: the result shape varies by tool.
            line_.array("toolUseResult").open().field("type", "text").field("text", output);
            line_.close().closeArray();
            break;
        case Tool::skill:
            line_.object("toolUseResult").flag("success", true);
            line_.field("commandName", tool.agentType).close();
            // Takes effect from the next assistant message on; writePrompt clears it.
            c.activeSkill = tool.agentType;
            break;
        case Tool::search:
            line_.object("toolUseResult").field("query", "web search");
            line_.field("durationSeconds", c.rng.between(1, 9)).close();
            break;
        case Tool::fetch:
            line_.object("toolUseResult").field("bytes", static_cast<int64_t>(output.size()));
            line_.field("code", 200).field("codeText", "OK").field("result", output);
            line_.field("durationMs", c.rng.between(200, 5000)).close();
            break;
        }
    }
    emit(c);
}

SessionWriter::AgentOutcome SessionWriter::writeSubagent(Conversation& parent,
                                                        PendingTool& tool) {
    static constexpr char hex[] = "0123456789abcdef";
    // Appends to the tool's agent id, which must be empty on entry. The id is kept in the tool
    // because the parent's result line names it, and it matches the file name and the agentId in
    // the subagent's lines.
    for (int i = 0; i < 8; ++i) tool.agentId.text[tool.agentId.size++] = hex[parent.rng.below(16)];

    // Subagent logs lie in a folder named after the session, next to the session's own file:
    // <session id>/subagents/agent-<agent id>.jsonl.
    const std::filesystem::path folder =
        root_ / parent.project->folder / std::string(parent.sessionId) / "subagents";
    std::filesystem::create_directories(folder);
    OutputFile out((folder / ("agent-" + std::string(tool.agentId.view()) + ".jsonl")).string(),
                   OutputFile::Mode::truncate);
    stats_.files += 1;

    Conversation c;
    c.out = &out;
    // The subagent's generator takes one draw from the parent, so the number of draws the subagent
    // makes does not disturb what the parent does next.
    c.rng = SplitMix64(parent.rng.next());
    // The session id is shared with the parent, but the parent uuid is not passed on, so the
    // subagent's chain starts afresh in its own file.
    c.sessionId = parent.sessionId;
    c.cwd = parent.cwd;
    c.branch = parent.branch;
    c.version = parent.version;
    // The draw happens only for the Explore type. Those agents mostly use the smaller model; the
    // rest follow the model the parent has at this moment.
    c.model = tool.agentType == "Explore" && c.rng.percent(70) ? "claude-haiku-4-5-20251001"
                                                                : parent.model;
    c.entrypoint = parent.entrypoint;
    c.agentId = tool.agentId;
    c.project = parent.project;
    c.hooks = parent.hooks;
    // Subagent cache writes therefore all count as the five-minute kind, whatever the session
    // uses.
    c.oneHourCache = false;
    c.context = c.rng.between(3000, 12000);
    const int64_t start = parent.clock;
    c.clock = start + c.rng.between(200, 2000);

    beginLine(c);
    line_.object("message").field("role", "user").field("content", tool.text).close();
    stamp(c, "user");
    emit(c);
    // The nesting stops here: with an agent id set, writeAssistantMessage turns task calls into
    // reads.
    runToolLoop(c, static_cast<int>(c.rng.between(2, 12)));
    out.close();
    // The duration includes the start-up delay, because it counts from the parent's clock and not
    // from the first line.
    return {c.clock - start, c.totalTokens, c.toolUses};
}

// Writes one hook event for a tool call, with a name such as "PreToolUse:Bash". The line is
// stamped like any other, so it becomes a link in the chain between the call and its result.
void SessionWriter::writeHookProgress(Conversation& c, const PendingTool& tool,
                                      std::string_view event) {
    tick(c, 5, 400);
    beginLine(c);
    line_.object("data").field("type", "hook_progress").field("hookEvent", event);
    line_.key("hookName").beginText().appendText(event).appendText(":").appendText(tool.name);
    line_.endText().field("command", "$CLAUDE_PROJECT_DIR/.claude/hooks/check.sh").close();
    line_.field("toolUseID", tool.id.view());
    stamp(c, "progress");
    emit(c);
}

// ---- other lines --------------------------------------------------------------------------

void SessionWriter::writeSnapshot(Conversation& c) {
    // Snapshots refer to a message id of their own and carry no uuid, session id or parent. The
    // outer object is opened here because beginLine would add those fields.
    const ShortId messageId = newUuid(c.rng);
    line_.clear();
    line_.open().field("type", "file-history-snapshot").field("messageId", messageId.view());
    line_.object("snapshot").field("messageId", messageId.view()).object("trackedFileBackups");
    const auto files = c.small ? 0 : c.rng.between(0, 5);
    std::string path;
    for (int64_t i = 0; i < files; ++i) {
        makePath(c, path);
        // Backups are keyed by the path relative to the working directory; the extra 1 skips the
        // slash. With the directory "/w/app", "/w/app/src/a/b.ts" becomes "src/a/b.ts".
        line_.object(path.substr(c.cwd.size() + 1));
        line_.key("backupFileName").beginText();
        line_.appendText(pool_.base64(c.rng, 16)).appendText("@v2").endText();
        line_.field("version", c.rng.between(1, 6)).key("backupTime").timestamp(c.clock);
        line_.close();
    }
    // The first close ends the list of backups and the second ends the snapshot, so the timestamp
    // belongs to the snapshot.
    line_.close().key("timestamp").timestamp(c.clock).close();
    line_.flag("isSnapshotUpdate", false);
    emit(c);
}

// Both kinds of title have the same form and differ only in their type and key. A title has no
// uuid or timestamp and is tied to the session by its id alone.
void SessionWriter::writeTitle(Conversation& c, bool custom) {
    line_.clear();
    line_.open().field("type", custom ? "custom-title" : "ai-title");
    line_.key(custom ? "customTitle" : "aiTitle").beginText();
    const auto words = c.rng.between(2, 7);
    for (int64_t i = 0; i < words; ++i) {
        if (i > 0) line_.appendText(" ");
        line_.appendText(pool_.word(c.rng));
    }
    line_.endText().field("sessionId", c.sessionId);
    emit(c);
}

// Writes two chained lines, the boundary and then the summary whose parent is that boundary, and
// only afterwards shrinks the context.
void SessionWriter::writeCompaction(Conversation& c) {
    tick(c, 2'000, 30'000);
    const bool manual = c.rng.percent(20);
    beginLine(c);
    line_.field("subtype", "compact_boundary").field("content", "Conversation compacted");
    line_.flag("isMeta", false).field("level", "info");
    line_.object("compactMetadata").field("trigger", manual ? "manual" : "auto");
    // This has to be the context before the reset at the end of the method. The size afterwards is
    // optional in the log, so half of the boundaries leave it out.
    line_.field("preTokens", c.context);
    if (c.rng.percent(50)) line_.field("postTokens", c.rng.between(9000, 30000));
    line_.close();
    stamp(c, "system");
    emit(c);

    // The summary that replaces the conversation so far.
    beginLine(c);
    line_.object("message").field("role", "user");
    line_.field("content", pool_.text(c.rng, c.rng.between(4000, 16000))).close();
    line_.flag("isCompactSummary", true).flag("isVisibleInTranscriptOnly", true);
    stamp(c, "user");
    emit(c);
    // The next message reports this smaller size as its cache reads. Token totals are left alone,
    // as they cover the whole conversation.
    c.context = c.rng.between(15000, 30000);
}

// Records a failed request as a system line, so it does not count as an assistant line and leaves
// the context and the token totals unchanged.
void SessionWriter::writeApiErrorSystemLine(Conversation& c) {
    tick(c, 500, 8'000);
    static constexpr std::array<int, 4> statuses{529, 500, 429, 503};
    beginLine(c);
    line_.field("subtype", "api_error").field("level", "error");
    line_.object("error").field("status", statuses[c.rng.below(statuses.size())]);
    line_.object("headers").close().key("requestID").null().close();
    line_.field("retryInMs", c.rng.between(500, 30000));
    line_.field("retryAttempt", c.rng.between(1, 5)).field("maxRetries", 10);
    stamp(c, "system");
    emit(c);
}

// Looks like an assistant message but has the model "<synthetic>" and zero usage. It bypasses
// drawUsage, so the context and totals stay as they are, yet it is counted among the assistant
// lines.
void SessionWriter::writeSyntheticErrorLine(Conversation& c) {
    tick(c, 500, 8'000);
    const ShortId messageId = newUuid(c.rng);
    beginLine(c);
    line_.object("message").field("id", messageId.view()).field("model", "<synthetic>");
    line_.field("role", "assistant").field("stop_reason", "stop_sequence");
    line_.key("stop_sequence").str("");
    line_.object("usage").field("input_tokens", 0).field("output_tokens", 0);
    line_.field("cache_creation_input_tokens", 0).field("cache_read_input_tokens", 0).close();
    line_.array("content").open().field("type", "text");
    // The message text itself contains JSON, so its quotes are given here already escaped for the
    // string they sit in.
    line_.field("text", "API Error: 500 {\\\"type\\\":\\\"error\\\",\\\"error\\\":{\\\"type\\\":"
                        "\\\"api_error\\\",\\\"message\\\":\\\"Internal server error\\\"}}");
    line_.close().closeArray().close();
    stamp(c, "assistant");
    line_.flag("isApiErrorMessage", true);
    emit(c, true);
}

// Runs before the prompt's own line. In a session's first prompt it is therefore the line with the
// null parent, and the user's prompt hangs from it.
void SessionWriter::writeLocalCommand(Conversation& c) {
    tick(c, 1'000, 20'000);
    beginLine(c);
    line_.field("subtype", "local_command");
    line_.field("content", "<command-name>/model</command-name>\\n<command-args></command-args>");
    line_.field("level", "info");
    stamp(c, "system");
    emit(c);
}

// Writes exactly one line: with tools and thinking both ruled out, the message consists of a
// single text block. The parent is null, since the uuid of the file's last line is not passed in.
// No project is set, so tool calls must stay disabled here: some tool inputs read the project.
void SessionWriter::writeLoneAssistantLine(OutputFile& out, uint64_t seed,
                                           std::string_view sessionId, std::string_view cwd,
                                           std::string_view branch, int64_t timestampMillis) {
    Conversation c;
    c.out = &out;
    c.rng = SplitMix64(seed);
    c.sessionId = sessionId;
    c.cwd = cwd;
    c.branch = branch;
    c.version = versions.back();
    c.model = mainModels.front().value;
    c.entrypoint = "cli";
    c.context = c.rng.between(20000, 90000);
    c.clock = timestampMillis;
    c.small = true;
    std::vector<PendingTool> tools;
    writeAssistantMessage(c, false, false, tools);
}

}  // namespace quendar::loggen
