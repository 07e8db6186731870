#pragma once
// Session events (compactions and API errors) attributed to a turn of their own session, so that
// they can be sliced like usage, and the API error records reported from them.

#include <array>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/JsonFwd.h"
#include "Foundation/LogRecords.h"
#include "Foundation/ZoneClock.h"
#include "Store/SQLiteConnection.h"

namespace quendar::core {

// One stored event with the names of the turn it is attributed to: the session's latest turn at
// or before it, else the session's first turn. The five names are absent exactly when the session
// has no turn.
struct AttributedEvent {
    std::string sessionId;
    int64_t timestamp = 0;  // epoch ms
    SessionEventKind kind = SessionEventKind::compaction;
    std::optional<std::string> detail;  // "retry", "failed" or a compaction's trigger
    std::optional<int64_t> value;       // an API error's status, or tokens before compacting
    std::optional<std::string> model;
    std::optional<std::string> project;
    std::optional<std::string> branch;
    std::optional<std::string> effort;
    std::optional<std::string> entrypoint;

    friend bool operator==(const AttributedEvent&, const AttributedEvent&) = default;
};

enum class APIErrorKind { retried, failedResponse };

inline constexpr std::array<APIErrorKind, 2> kAllAPIErrorKinds = {APIErrorKind::retried, APIErrorKind::failedResponse};

// "retried" and "failed".
std::string_view toString(APIErrorKind kind);
std::optional<APIErrorKind> parseAPIErrorKind(std::string_view text);
void to_json(json::Json& out, const APIErrorKind& kind);
void from_json(const json::Json& in, APIErrorKind& kind);

struct APIErrorEvent {
    std::string sessionId;
    int64_t timestamp = 0;  // epoch ms
    APIErrorKind kind = APIErrorKind::failedResponse;
    std::optional<int64_t> status;
    std::optional<std::string> model;
    std::optional<std::string> project;
    std::optional<std::string> branch;

    // An API error event's record; nothing for a compaction. Only the exact detail "retry" is a
    // retried request; any other detail, or none, is a failed response.
    static std::optional<APIErrorEvent> from(const AttributedEvent& event);

    friend bool operator==(const APIErrorEvent&, const APIErrorEvent&) = default;
};

// "timestamp" in the encoder's date form; absent optionals are left out and read back as absent.
void to_json(json::Json& out, const APIErrorEvent& event);
void from_json(const json::Json& in, APIErrorEvent& event);

namespace AttributedEvents {

// The statement that reads events in [start, end) with their attribution, newest first, equal
// times by event key.
extern const std::string_view sql;

// Runs the statement on the connection. Failures are the connection's StoreError; a failed step
// drops the rows read so far and leaves the cached statement reset and unbound.
std::vector<AttributedEvent> read(SQLiteConnection& connection, const InstantInterval& interval);

}  // namespace AttributedEvents

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::APIErrorEvent> {
    size_t operator()(const quendar::core::APIErrorEvent& event) const noexcept;
};
