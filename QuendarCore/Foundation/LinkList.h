#pragma once
// The one encoding of a list of names in a single link parameter: sorted, comma-separated,
// with each item's own "%" and "," percent-escaped.

#include <initializer_list>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::core {

struct LinkList {
    LinkList() = delete;

    static constexpr std::string_view separator = ",";

    // Items in ascending text order, "%" as "%25" and "," as "%2C", joined with ",".
    template <std::ranges::input_range Values>
        requires std::convertible_to<std::ranges::range_reference_t<Values>, std::string_view>
    static std::string encode(const Values& values) {
        std::vector<std::string_view> items;
        for (auto&& value : values) items.emplace_back(value);
        return encodeItems(std::move(items));
    }
    static std::string encode(std::initializer_list<std::string_view> values) {
        return encodeItems(std::vector<std::string_view>(values));
    }

    // The non-empty items in text order; a piece that does not percent-decode to UTF-8 is kept as written.
    static std::vector<std::string> decode(std::string_view text);

private:
    static std::string encodeItems(std::vector<std::string_view> items);
};

}  // namespace quendar::core
