#pragma once
// The version shown in the About pane: the short version and the build number, both compiled in
// (QUENDARMETER_VERSION, QUENDARMETER_BUILD); "1.0" and "1" stand in for either that is missing.

#include <optional>
#include <string>
#include <string_view>

namespace quendar::app::AppVersion {

// "1.1 (41)".
std::string display();
// The rule itself: a missing or empty part takes its stand-in.
std::string compose(std::optional<std::string_view> shortVersion, std::optional<std::string_view> build);

}  // namespace quendar::app::AppVersion
