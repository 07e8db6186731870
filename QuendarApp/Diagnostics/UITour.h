#pragma once
// The scripted walk through the running application (`--ui-tour`): it waits for the catalog, then
// optionally alternates between screens (QUENDARMETER_TOUR_LOOP), sweeps every screen under three
// filter variants, opens the largest session, and finally holds one screen for 45 s while sampling
// it (the soak; QUENDARMETER_TOUR_SOAK names the screen and skips the sweep). It drives the model
// only through its properties, as a user does, and watches by polling; every measurement is one
// trace line. It ends by quitting the application.
//
// The steps are timer-driven on the model's scheduler (no nested event loops), owned by the model:
// a user's Quit ends them with the model.

#include <QFuture>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Loading/Screen.h"

namespace quendar::app {

class AppModel;
class TraceSink;

namespace UITour {

inline constexpr const char* loopVariable = "QUENDARMETER_TOUR_LOOP";
inline constexpr const char* soakVariable = "QUENDARMETER_TOUR_SOAK";

struct Settings {
    std::optional<std::vector<Screen>> loop;  // present: the loop passes run over these screens
    std::optional<Screen> soak;               // present: only the soak runs, on this screen

    friend bool operator==(const Settings&, const Settings&) = default;
};

// The loop's screens: the value split at ",", pieces that are no screen's exact raw value
// dropped, order and repeats kept; none without a value.
std::optional<std::vector<Screen>> parseLoop(const char* value);
// The screen whose exact raw value the whole value is; none otherwise.
std::optional<Screen> parseSoak(const char* value);
// Both variables, read now.
Settings fromEnvironment();

struct Hooks {
    std::function<void()> quit;          // the Quit command's way
    TraceSink* trace = nullptr;          // null: the process's trace
    std::function<Settings()> settings;  // read once the catalog wait is over; null: fromEnvironment
};

// Starts the tour over the model; the future ends after the soak (just before quit is called) and
// is cancelled when the model goes first.
QFuture<void> start(AppModel& model, Hooks hooks);

}  // namespace UITour

}  // namespace quendar::app
