/*
 * Reads a link into a DeepLink and writes one back as text. read refuses by scheme, size and URL
 * validity first, then collects the decoded query items by name and fills the result field by
 * field; past those checks a bad value falls back for its own field and the rest of the link still
 * counts. text writes the same item names that read looks up, so a name changed in one must change
 * in the other. Nothing is kept between calls.
 */
#include "Model/DeepLink.h"

#include <algorithm>
#include <map>

#include <QUrlQuery>

#include "Foundation/DateRange.h"
#include "Foundation/LinkList.h"
#include "Foundation/Unicode.h"
#include "Support/ValueHash.h"

namespace quendar::app {

namespace {

constexpr std::string_view kHost = "open";
constexpr std::string_view kRangeSeparator = "..";
constexpr size_t kLongestRangeToken = 256;
constexpr size_t kMostListItems = 200;
constexpr size_t kLongestListItem = 256;
constexpr size_t kLongestLinkSearch = 200;
constexpr size_t kLongestSessionID = 128;

// The scheme is compared without regard to case; anything before the first ":" counts.
bool hasOurScheme(std::string_view link) {
    const size_t colon = link.find(':');
    // A missing colon gives npos, which fails here too. The equal length also keeps the std::equal
    // below inside the link, since it is given no end for its second range.
    if (colon != DeepLink::scheme.size()) return false;
    return std::equal(DeepLink::scheme.begin(), DeepLink::scheme.end(), link.begin(), [](char ours, char written) {
        return ours == (written >= 'A' && written <= 'Z' ? char(written - 'A' + 'a') : written);
    });
}

// The host as written (a URL type would fold its case), or nothing when the link has no authority.
std::optional<std::string> writtenHost(std::string_view link) {
    std::string_view rest = link.substr(link.find(':') + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // A bracketed IPv6 host has colons of its own, so it is not cut at the first one.
    if (!authority.starts_with('[')) {
        if (const size_t colon = authority.find(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
    }
    const QByteArray decoded = QByteArray::fromPercentEncoding(QByteArray(authority.data(), qsizetype(authority.size())));
    return decoded.toStdString();
}

std::string encodedValue(const std::string& value) {
    return QUrl::toPercentEncoding(QString::fromStdString(value)).toStdString();
}

}  // namespace

std::optional<DeepLink> DeepLink::read(std::string_view link, const UsageFilter& base, const CalendarDay& today) {
    if (!hasOurScheme(link)) return std::nullopt;
    if (link.size() > longestLinkBytes) return std::nullopt;
    const QUrl url(QString::fromUtf8(link.data(), qsizetype(link.size())), QUrl::TolerantMode);
    // The size is checked again because encoding can lengthen the text: "é" is 2 bytes as written
    // and 6 as "%C3%A9".
    if (!url.isValid() || size_t(url.toEncoded().size()) > longestLinkBytes) return std::nullopt;

    std::map<std::string, std::string> items;  // the last of a name wins
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        items[name.toStdString()] = value.toStdString();
    auto item = [&items](const char* name) -> const std::string* {
        auto found = items.find(name);
        return found == items.end() ? nullptr : &found->second;
    };

    DeepLink result;
    // A "screen" item wins over the host, which is looked at only when the item is absent. The
    // host "open" names no screen and keeps the default, as does a link without an authority. An
    // unknown name opens the overview instead of refusing the link.
    if (const std::string* screen = item("screen")) {
        result.screen = parseScreen(*screen).value_or(Screen::overview);
    } else if (std::optional<std::string> host = writtenHost(link); host && *host != kHost) {
        result.screen = parseScreen(*host).value_or(Screen::overview);
    }

    UsageFilter filter;
    // "none" gives a set with no names in it, which differs from an absent item: that leaves the
    // choice of models untouched.
    if (const std::string* models = item("models"))
        filter.models = *models == "none" ? NameSet() : list(*models);
    const std::string* range = item("range");
    std::optional<DateRangeSelection> decoded = range ? decodeRange(*range, today) : std::nullopt;
    // Only the range is taken from base. Models, projects and branches that the link does not name
    // are not inherited from it.
    filter.range = decoded ? *decoded : base.range;
    if (const std::string* projects = item("projects")) filter.projects = list(*projects);
    if (const std::string* branches = item("branches")) filter.branches = list(*branches);
    const std::string* zone = item("tz");
    // Only the exact text "utc" selects UTC; a missing or different value means local time.
    filter.timeZone = zone && *zone == "utc" ? TimeZoneChoice::utc : TimeZoneChoice::local;
    result.filter = std::move(filter);

    if (const std::string* search = item("q")) result.search = clean(*search, kLongestLinkSearch);
    if (const std::string* session = item("session")) result.sessionID = validSessionID(*session);
    return result;
}

std::string DeepLink::text() const {
    std::string link = std::string(scheme) + "://" + std::string(kHost);
    bool first = true;
    auto add = [&](const char* name, const std::string& value) {
        link += first ? '?' : '&';
        first = false;
        link += name;
        link += '=';
        link += encodedValue(value);
    };
    const UsageFilter& standard = UsageFilter::standard();
    if (screen != Screen::overview) add("screen", std::string(toString(screen)));
    if (filter.range != standard.range) add("range", rangeID(filter.range));
    // An empty choice has to be written out as "none"; left out, it would read back as no choice
    // at all.
    if (filter.models) add("models", filter.models->empty() ? "none" : core::LinkList::encode(*filter.models));
    if (!filter.projects.empty()) add("projects", core::LinkList::encode(filter.projects));
    if (!filter.branches.empty()) add("branches", core::LinkList::encode(filter.branches));
    if (filter.timeZone != standard.timeZone) add("tz", std::string(toString(filter.timeZone)));
    if (!search.empty()) add("q", search);
    if (sessionID) add("session", *sessionID);
    return link;
}

QUrl DeepLink::url() const {
    QUrl url(QString::fromStdString(text()), QUrl::StrictMode);
    return url.isValid() ? url : QUrl::fromLocalFile("/");
}

DeepLink DeepLink::keepingKnownModels(const std::set<std::string>& knownModelIds) const {
    DeepLink narrowed = *this;
    if (!filter.models || filter.models->empty() || knownModelIds.empty()) return narrowed;
    NameSet kept;
    // Both sets must iterate in the same sort order for the intersection to be right. Chosen {a,
    // b} with known {b, c} keeps {b}.
    std::set_intersection(filter.models->begin(), filter.models->end(), knownModelIds.begin(), knownModelIds.end(),
                          std::inserter(kept, kept.end()));
    // Chosen {a} with known {b, c} keeps nothing, and the choice is then unset, because an empty
    // set would mean no models instead of every model.
    narrowed.filter.models = kept.empty() ? std::nullopt : std::optional<NameSet>(std::move(kept));
    return narrowed;
}

std::string DeepLink::rangeID(const DateRangeSelection& range) {
    if (const RangePreset* preset = range.presetValue()) return std::string(toString(*preset));
    // Reached only when the range is no preset; the dereference relies on it then holding a custom
    // range.
    const CustomRange& custom = *range.customRange();
    return custom.start.description() + std::string(kRangeSeparator) + custom.end.description();
}

std::optional<DateRangeSelection> DeepLink::decodeRange(std::string_view token, const CalendarDay& today) {
    if (std::optional<RangePreset> preset = parseRangePreset(token)) return DateRangeSelection::preset(*preset);
    // Text that is neither a preset nor holds ".." stops here, so a single date is no range.
    if (token.find(kRangeSeparator) == std::string_view::npos) return std::nullopt;
    if (core::unicode::graphemeCount(token) > kLongestRangeToken) return std::nullopt;
    std::optional<core::DateRange> days = core::DateRange::parseIso(token);
    if (!days) return std::nullopt;
    return RangeBounds::clamp(DateRangeSelection::custom(CalendarDay::from(days->start()), CalendarDay::from(days->end())),
                              today);
}

NameSet DeepLink::list(std::string_view value) {
    NameSet names;
    std::vector<std::string> items = core::LinkList::decode(value);
    // The cut comes before the cleaning, so items that clean to nothing still use up places among
    // the 200. Names that become equal after cleaning merge in the set.
    if (items.size() > kMostListItems) items.resize(kMostListItems);
    for (const std::string& item : items) {
        std::string name = clean(item, kLongestListItem);
        if (!name.empty()) names.insert(std::move(name));
    }
    return names;
}

std::string DeepLink::clean(std::string_view text, size_t limit) { return cleanedText(text, limit); }

std::optional<std::string> DeepLink::validSessionID(std::string_view text) {
    if (text.empty() || text.size() > kLongestSessionID) return std::nullopt;
    // The ranges are spelled out so that the result does not depend on a locale; each byte of a
    // non-ASCII character falls outside them and rejects the text.
    for (char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '_';
        if (!allowed) return std::nullopt;
    }
    return std::string(text);
}

}  // namespace quendar::app

// Covers the four fields that equality compares, so equal links hash alike. A new field may be
// left out here at the price of more collisions, but nothing outside the comparison may be added.
size_t std::hash<quendar::app::DeepLink>::operator()(const quendar::app::DeepLink& link) const noexcept {
    quendar::app::ValueHash hash;
    hash.add(quendar::app::toString(link.screen))
        .add(static_cast<uint64_t>(std::hash<quendar::app::UsageFilter>{}(link.filter)))
        .add(link.search)
        .add(link.sessionID);
    return hash.value();
}
