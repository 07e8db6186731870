#pragma once
// The project a turn belongs to, named after the last two parts of its working directory.

#include <optional>
#include <string>
#include <string_view>

namespace quendar::core {

struct ProjectName {
    static constexpr std::string_view unknown = "unknown";

    // Backslashes count as "/"; "/Users/a/code/app" gives "code/app", "app" gives "app", and an
    // absent directory or one without parts ("/") gives "unknown".
    static std::string from(std::optional<std::string_view> cwd);
};

}  // namespace quendar::core
