/*
 * Turns a list of names into one comma-joined string and back. The encode overloads gather views
 * and hand them to encodeItems, which sorts, escapes and joins. decode splits on the raw separator
 * first and unescapes each piece afterwards, so a comma escaped as "%2C" stays inside its name.
 * Duplicates are kept; empty names are lost on the way back.
 */
#include "Foundation/LinkList.h"

#include <algorithm>
#include <optional>

#include "Foundation/Unicode.h"

namespace quendar::core {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecoded(std::string_view piece) {
    std::string out;
    out.reserve(piece.size());
    for (size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] != '%') {
            out.push_back(piece[i]);
            continue;
        }
        // An escape takes three characters, so a piece ending in "%2" has only two left and fails
        // as a whole.
        if (piece.size() - i < 3) return std::nullopt;
        const int high = hexValue(piece[i + 1]);
        const int low = hexValue(piece[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // Escapes can spell any byte: "%FF" has good digits but is refused here, and decode then keeps
    // the raw text.
    if (!unicode::isValidUtf8(out)) return std::nullopt;
    return out;
}

}  // namespace

std::string LinkList::encodeItems(std::vector<std::string_view> items) {
    // std::string_view compares bytes as unsigned: code-point order for UTF-8.
    std::sort(items.begin(), items.end());
    std::string out;
    for (size_t index = 0; index < items.size(); ++index) {
        if (index > 0) out += separator;
        for (char c : items[index]) {
            if (c == '%') out += "%25";
            else if (c == ',') out += "%2C";
            else out.push_back(c);
        }
    }
    return out;
}

std::vector<std::string> LinkList::decode(std::string_view text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            std::string item = percentDecoded(piece).value_or(std::string(piece));
            if (!item.empty()) items.push_back(std::move(item));
        }
        // After the last piece this becomes text.size() + 1, which ends the loop.
        start = end + 1;
    }
    return items;
}

}  // namespace quendar::core
