#pragma once
// Texts of the layers below Qt (UTF-8 in std::string) as Qt strings: the one conversion the views use.

#include <QString>

#include <string_view>

namespace quendar::app {

inline QString qtText(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace quendar::app
