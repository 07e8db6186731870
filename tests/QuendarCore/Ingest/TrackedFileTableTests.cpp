#include "Ingest/TrackedFileTable.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Ingest/Fingerprint.h"

using namespace quendar::core;
using Form = TrackedFileTable::StoredFingerprint::Form;

namespace {

TrackedFile row(std::string path, int64_t consumed) {
    return TrackedFile{std::move(path), consumed + 5, 1000, consumed, Fingerprint::hash("head"), 4,
                       Fingerprint::hash("tail"), 4};
}

// Each row as "path:consumed", in the table's order; every path must be found where it stands and
// compare between its neighbours' (folders are held apart from the names, so this crosses them).
std::vector<std::string> listed(const TrackedFileTable& table) {
    std::vector<std::string> rows;
    for (size_t at = 0; at < table.size(); ++at) {
        rows.push_back(std::string(table.path(at)) + ":" + std::to_string(table.row(at).consumed));
        EXPECT_EQ(table.find(table.path(at)), at) << rows.back();
        EXPECT_EQ(table.comparePath(at, table.path(at)), 0) << rows.back();
        if (at > 0) EXPECT_GT(table.comparePath(at, table.path(at - 1)), 0) << rows.back();
        if (at + 1 < table.size()) EXPECT_LT(table.comparePath(at, table.path(at + 1)), 0) << rows.back();
    }
    return rows;
}

}  // namespace

// New paths before, between and after tracked ones, out of order and twice ('-' < '.' < '/'),
// a tracked path written again in place, and rows forgotten: the table stays in byte order.
TEST(TrackedFileTable, KeepsRowsInPathOrderThroughWritesAndForgetting) {
    TrackedFileTable table;
    for (const char* path : {"/l/p/a.jsonl", "/l/p/ab.jsonl", "/l/q/z.jsonl"}) table.put(row(path, 1));
    table.put(row("/l/q/z.jsonl", 2));  // the last path again, as a store read in order never gives
    table.settle();
    EXPECT_EQ(listed(table), (std::vector<std::string>{"/l/p/a.jsonl:1", "/l/p/ab.jsonl:1", "/l/q/z.jsonl:2"}));

    table.put(row("/l/r/z.jsonl", 2));
    table.put(row("/l/p/a-b.jsonl", 2));
    table.put(row("/l/p/ab.jsonl", 3));  // tracked: replaced where it stands
    table.put(row("/l/p/0.jsonl", 2));
    table.put(row("/l/p/a-b.jsonl", 4));  // the later row of a new path wins
    table.put(row("/l/p/a/s/agent-\xff.jsonl", 2));
    EXPECT_EQ(table.row(*table.find("/l/p/ab.jsonl")).consumed, 3);
    table.settle();
    EXPECT_EQ(listed(table), (std::vector<std::string>{"/l/p/0.jsonl:2", "/l/p/a-b.jsonl:4", "/l/p/a.jsonl:1",
                                                       "/l/p/a/s/agent-\xff.jsonl:2", "/l/p/ab.jsonl:3",
                                                       "/l/q/z.jsonl:2", "/l/r/z.jsonl:2"}));
    EXPECT_FALSE(table.find("/l/p/a"));
    EXPECT_FALSE(table.find("/l/p/zz.jsonl"));

    // Most rows gone: the paths' text is written afresh, and the rest still read right.
    const std::vector<std::string> gone = {"/l/p/0.jsonl", "/l/p/a-b.jsonl", "/l/never.jsonl", "/l/p/a.jsonl",
                                           "/l/p/ab.jsonl", "/l/q/z.jsonl"};
    table.erase(gone);
    EXPECT_EQ(listed(table), (std::vector<std::string>{"/l/p/a/s/agent-\xff.jsonl:2", "/l/r/z.jsonl:2"}));
    table.put(row("/l/q/z.jsonl", 6));
    table.settle();
    EXPECT_EQ(listed(table),
              (std::vector<std::string>{"/l/p/a/s/agent-\xff.jsonl:2", "/l/q/z.jsonl:6", "/l/r/z.jsonl:2"}));
}

// A fingerprint is matched as its text was: only a window's hash written the same way equals it.
TEST(TrackedFileTable, AStoredFingerprintMatchesExactlyTheTextItWasStoredAs) {
    const std::string head = Fingerprint::hash("head");
    struct Case {
        std::string stored;
        Form form;
        bool matchesHead;
    };
    const std::vector<Case> cases = {
        {"", Form::none, false},
        {head, Form::hash, true},
        {Fingerprint::hash("10"), Form::hash, false},  // a shorter hash of other bytes
        {"07f89207b4ba08a4", Form::other, false},             // a leading zero
        {"AF63DC4C8601EC8C", Form::other, false},             // upper case
        {"head", Form::other, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto stored = TrackedFileTable::StoredFingerprint::of(c.stored);
        EXPECT_EQ(stored.form, c.form);
        EXPECT_EQ(stored.isEmpty(), c.stored.empty());
        EXPECT_EQ(stored.matches(head), c.matchesHead);
        EXPECT_FALSE(stored.matches(""));
    }
}
