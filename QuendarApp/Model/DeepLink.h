#pragma once
// One view of the application (screen, filter, search text, selected session) as a link of the
// "quendarmeter" scheme, and back. The writer leaves out whatever equals the standard view, so the
// standard view's link is "quendarmeter://open"; the reader is lenient and refuses a link only for
// the wrong scheme, a text over 16384 bytes or one that is no URL.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QUrl>

#include "Data/CalendarDay.h"
#include "Data/UsageFilter.h"
#include "Loading/Screen.h"

namespace quendar::app {

struct DeepLink {
    static constexpr std::string_view scheme = "quendarmeter";
    static constexpr size_t longestLinkBytes = 16384;

    Screen screen = Screen::overview;
    UsageFilter filter = UsageFilter::standard();
    std::string search;
    std::optional<std::string> sessionID;

    // Nothing when the text is not a link of the scheme. `base` gives the range when the link
    // names none (or a bad one); `today` bounds a custom range.
    static std::optional<DeepLink> read(std::string_view link, const UsageFilter& base, const CalendarDay& today);

    // The absolute text of the link, its query values percent-encoded.
    std::string text() const;
    // The link as a URL; the file URL of "/" in the unlikely case the text is no URL.
    QUrl url() const;

    // The model choice narrowed to the models the data knows; a choice of none of them becomes
    // every model. An empty choice, or no known models, leaves the link as it is.
    DeepLink keepingKnownModels(const std::set<std::string>& knownModelIds) const;

    // A preset's raw value, or "YYYY-MM-DD..YYYY-MM-DD".
    static std::string rangeID(const DateRangeSelection& range);
    // A preset, or a custom range token of at most 256 characters bounded against `today`.
    static std::optional<DateRangeSelection> decodeRange(std::string_view token, const CalendarDay& today);
    // A list value: at most 200 items, each cleaned to 256 characters, empty ones dropped.
    static NameSet list(std::string_view value);
    // Control and format characters removed, space separators trimmed, at most `limit` characters.
    static std::string clean(std::string_view text, size_t limit);
    // The text when it is 1 to 128 ASCII letters, digits, "-" and "_".
    static std::optional<std::string> validSessionID(std::string_view text);

    friend bool operator==(const DeepLink&, const DeepLink&) = default;
};

}  // namespace quendar::app

template <>
struct std::hash<quendar::app::DeepLink> {
    size_t operator()(const quendar::app::DeepLink& link) const noexcept;
};
