/*
 * Reads the payload of the panel's current case and hashes the panel. The accessors return nullptr
 * for the other cases, so hashValue() mixes in the case index and then at most one payload.
 */
#include "Model/TrailingPanel.h"

#include "Support/ValueHash.h"

namespace quendar::app {

const std::string* TrailingPanel::sessionID() const {
    const Session* session = std::get_if<Session>(&value);
    return session ? &session->id : nullptr;
}

const ToolUsage* TrailingPanel::tool() const {
    const Tool* tool = std::get_if<Tool>(&value);
    return tool ? &tool->tool : nullptr;
}

size_t TrailingPanel::hashValue() const {
    ValueHash hash;
    hash.add(static_cast<int64_t>(value.index()));
    if (const std::string* id = sessionID()) hash.add(*id);
    if (const ToolUsage* row = tool()) hash.add(static_cast<uint64_t>(row->hashValue()));
    return hash.value();
}

}  // namespace quendar::app
