/*
 * Converts the view state to and from JSON text and moves it, along with the dismissed insights,
 * between memory and the user defaults. save() and load() wrap encodedState() and decodedState(),
 * and turn their exceptions into a trace line, so a bad state costs the user a default view and
 * not a crash.
 */
#include "Model/StatePersistence.h"

#include <QStringList>

#include "Foundation/JsonSupport.h"
#include "Support/UserDefaults.h"

namespace quendar::app {

namespace json = core::json;

std::string encodedState(const PersistedState& state) {
    // Written by hand so the members keep their order; each value is nlohmann's own compact form.
    json::Json filter = state.filter;
    // dump() adds the quotes and escapes, and throws when a text is not valid UTF-8; save()
    // catches that.
    return "{\"filter\":" + filter.dump() + ",\"search\":" + json::Json(state.search).dump() +
           ",\"screen\":" + json::Json(std::string(toString(state.screen))).dump() + "}";
}

PersistedState decodedState(std::string_view text) {
    const json::Json object = json::Json::parse(text);
    if (!object.is_object()) throw json::DecodeError("The saved view state is not an object.");
    PersistedState state;
    // A missing or unfit member throws, so a state is decoded whole or not at all.
    state.filter = json::require(object, "filter").get<UsageFilter>();
    state.search = json::requireString(object, "search");
    state.screen = json::require(object, "screen").get<Screen>();
    return state;
}

std::optional<PersistedState> StatePersistence::load() const {
    const std::optional<QByteArray> data = defaults_->data(stateKey);
    if (!data) return std::nullopt;
    try {
        // The view takes its length from the array, so the text need not end at a zero byte.
        return decodedState(std::string_view(data->constData(), size_t(data->size())));
    } catch (const std::exception&) {
        log("saved view state unreadable; using defaults");
        return std::nullopt;
    }
}

void StatePersistence::save(const PersistedState& state) const {
    std::string text;
    try {
        // Encoding finishes before the defaults are touched, so a failure here keeps the
        // previously stored state.
        text = encodedState(state);
    } catch (const std::exception& error) {
        log(std::string("view state not saved: ") + error.what());
        return;
    }
    defaults_->setData(stateKey, QByteArray::fromStdString(text));
}

DismissedInsights StatePersistence::dismissedInsights() const {
    DismissedInsights insights;
    // The ids go into a set, so duplicates in the stored list collapse.
    if (std::optional<QStringList> ids = defaults_->stringList(dismissedInsightsKey))
        for (const QString& id : *ids) insights.ids.insert(id.toStdString());
    return insights;
}

void StatePersistence::setDismissedInsights(const DismissedInsights& insights) const {
    QStringList ids;
    for (const std::string& id : insights.ids) ids.append(QString::fromStdString(id));  // a std::set is sorted
    defaults_->setStringList(dismissedInsightsKey, ids);
}

void StatePersistence::removeLegacyAlertMarks() const {
    for (const QString& key : defaults_->keys())
        if (key.startsWith(legacyAlertPrefix, Qt::CaseSensitive)) defaults_->remove(key);
}

void StatePersistence::log(const std::string& message) const { AppTrace::log(trace_, message); }

}  // namespace quendar::app
