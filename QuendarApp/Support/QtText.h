#pragma once
// Texts of the layers below Qt (UTF-8 in std::string) as Qt strings: the one conversion the views use.

#include <QString>

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

namespace quendar::app {

inline QString qtText(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A text that may be absent stays absent. A template, so a plain string never converts to it.
template <typename Text>
    requires std::same_as<Text, std::optional<std::string>>
std::optional<QString> qtText(const Text& utf8) {
    return utf8 ? std::optional<QString>(qtText(std::string_view(*utf8))) : std::nullopt;
}

}  // namespace quendar::app
