#pragma once
// Unicode helpers on ICU for UTF-8 text: repair of ill-formed bytes, lower-casing,
// user-perceived characters (grapheme clusters), White_Space and general categories.

#include <cstddef>
#include <string>
#include <string_view>

namespace quendar::core::unicode {

bool isValidUtf8(std::string_view bytes);

// Ill-formed sequences become U+FFFD, one per maximal subpart (the Unicode "best practice").
std::string repairedUtf8(std::string_view bytes);

// Full Unicode lower-casing (root locale), e.g. "ẞ" -> "ß", "İ" -> "i̇".
std::string lowercased(std::string_view utf8);

// Case and diacritic folding for searches: "Résumé" and "resume" fold alike.
std::string foldedForSearch(std::string_view utf8);

size_t graphemeCount(std::string_view utf8);

// The first `count` grapheme clusters, never splitting one.
std::string graphemePrefix(std::string_view utf8, size_t count);

bool isWhiteSpace(char32_t scalar);

// Leading and trailing scalars with the White_Space property removed.
std::string trimmedWhiteSpace(std::string_view utf8);

enum class CharCategory { letter, mark, number, punctuation, symbol, separator, control, format, other };
CharCategory categoryOf(char32_t scalar);

}  // namespace quendar::core::unicode
