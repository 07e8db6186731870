/*
 * Gives access to the payload of the variant's current case. The pointers lead into the state
 * itself, so they are valid only until it is reassigned or destroyed.
 */
#include "Model/ScanState.h"

namespace quendar::app {

const ScanProgress* ScanState::progress() const {
    const Running* running = std::get_if<Running>(&value);
    return running && running->progress ? &*running->progress : nullptr;
}

const ScanSummary* ScanState::summary() const {
    const Finished* finished = std::get_if<Finished>(&value);
    return finished ? &finished->summary : nullptr;
}

const std::string* ScanState::failure() const {
    const Failed* failed = std::get_if<Failed>(&value);
    return failed ? &failed->message : nullptr;
}

}  // namespace quendar::app
