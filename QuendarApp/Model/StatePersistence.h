#pragma once
// The view state that survives a restart (committed filter, search text, screen) and the set of
// dismissed insights, in the user defaults, with their stored forms. Also removes the alert marks
// that earlier versions left behind.

#include <optional>
#include <set>
#include <string>

#include <QString>

#include "Data/UsageFilter.h"
#include "Loading/Screen.h"
#include "Model/DismissedInsights.h"
#include "Support/AppTrace.h"

namespace quendar::app {

class UserDefaults;

struct PersistedState {
    UsageFilter filter;
    std::string search;  // as typed
    Screen screen = Screen::overview;

    friend bool operator==(const PersistedState&, const PersistedState&) = default;
};

// JSON form: {"filter": <filter>, "search": "…", "screen": "<raw value>"}, all three required,
// other members ignored; written compact in that order.
std::string encodedState(const PersistedState& state);
// Throws core::json::DecodeError (or nlohmann's parse errors) when the text is no such object.
PersistedState decodedState(std::string_view text);

class StatePersistence {
public:
    static inline const QString stateKey = QStringLiteral("quendarmeter.state.v1");
    static inline const QString dismissedInsightsKey = QStringLiteral("quendarmeter.dismissedInsights");
    static inline const QString legacyAlertPrefix = QStringLiteral("quendarmeter.alerted.");

    // Trace lines go to `trace` when given, else to the process's trace.
    explicit StatePersistence(UserDefaults& defaults, TraceSink* trace = nullptr) : defaults_(&defaults), trace_(trace) {}

    UserDefaults& defaults() const { return *defaults_; }

    // Nothing when the key holds no data value or one that does not decode (traced).
    std::optional<PersistedState> load() const;
    // Replaces the stored state; a state that cannot be encoded is traced and not stored.
    void save(const PersistedState& state) const;

    // A missing value, or one that is not a list of texts, reads as none.
    DismissedInsights dismissedInsights() const;
    // Stored as the ids in ascending order; an empty set stores an empty list.
    void setDismissedInsights(const DismissedInsights& insights) const;

    // Deletes every key that begins with "quendarmeter.alerted." (case-sensitive).
    void removeLegacyAlertMarks() const;

private:
    void log(const std::string& message) const;

    UserDefaults* defaults_;
    TraceSink* trace_;
};

}  // namespace quendar::app
