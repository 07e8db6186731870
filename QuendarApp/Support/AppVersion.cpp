/*
 * Joins the compiled-in version and build number into one text; an empty version with build "41"
 * gives "1.0 (41)".
 */
#include "Support/AppVersion.h"

namespace quendar::app::AppVersion {

std::string compose(std::optional<std::string_view> shortVersion, std::optional<std::string_view> build) {
    const std::string_view version = shortVersion && !shortVersion->empty() ? *shortVersion : "1.0";
    const std::string_view number = build && !build->empty() ? *build : "1";
    return std::string(version) + " (" + std::string(number) + ")";
}

std::string display() {
#ifdef QUENDARMETER_VERSION
    const std::optional<std::string_view> version = std::string_view(QUENDARMETER_VERSION);
#else
    // With the macro undefined this stays without a value, which compose treats just like an empty
    // string.
    const std::optional<std::string_view> version;
#endif
#ifdef QUENDARMETER_BUILD
    const std::optional<std::string_view> build = std::string_view(QUENDARMETER_BUILD);
#else
    const std::optional<std::string_view> build;
#endif
    return compose(version, build);
}

}  // namespace quendar::app::AppVersion
