#pragma once
// Unicode helpers on ICU for UTF-8 text: repair of ill-formed bytes, lower-casing,
// user-perceived characters (grapheme clusters), White_Space and general categories.
// Text arguments may hold ill-formed UTF-8: each maximal ill-formed subpart then acts as U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::core::unicode {

constexpr char32_t kReplacementCharacter = U'\uFFFD';

bool isValidUtf8(std::string_view bytes);

// Ill-formed sequences become U+FFFD, one per maximal subpart (the Unicode "best practice").
std::string repairedUtf8(std::string_view bytes);

// Reads the scalar starting at `position` (which must be inside `bytes`) and moves past it.
// A maximal ill-formed subpart reads as U+FFFD and is skipped as a whole.
char32_t decodeScalar(std::string_view bytes, size_t& position);

// Appends the UTF-8 form of `scalar`; a surrogate or a value above U+10FFFF appends U+FFFD.
void appendUtf8(std::string& out, char32_t scalar);

// Full Unicode lower-casing (root locale), e.g. "ẞ" -> "ß", "İ" -> "i̇". Scalar by scalar,
// without context, so lowercased(a + b) == lowercased(a) + lowercased(b).
std::string lowercased(std::string_view utf8);

// Case and diacritic folding for searches: "Résumé" and "resume" fold alike.
std::string foldedForSearch(std::string_view utf8);

size_t graphemeCount(std::string_view utf8);

// Columns the text takes on a fixed-width terminal: two for a cluster that is East Asian wide or
// full-width or shown as an emoji, one for any other.
size_t terminalColumns(std::string_view utf8);

// The first `count` grapheme clusters, never splitting one.
std::string graphemePrefix(std::string_view utf8, size_t count);

// The extended grapheme clusters of the text, in order, as views into it.
std::vector<std::string_view> graphemeClusters(std::string_view utf8);

bool isWhiteSpace(char32_t scalar);

// Leading and trailing scalars with the White_Space property removed.
std::string trimmedWhiteSpace(std::string_view utf8);

enum class CharCategory { letter, mark, number, punctuation, symbol, separator, control, format, other };
CharCategory categoryOf(char32_t scalar);

// The Unicode general category (two-letter code in the comments).
enum class GeneralCategory {
    uppercaseLetter,       // Lu
    lowercaseLetter,       // Ll
    titlecaseLetter,       // Lt
    modifierLetter,        // Lm
    otherLetter,           // Lo
    nonspacingMark,        // Mn
    spacingMark,           // Mc
    enclosingMark,         // Me
    decimalNumber,         // Nd
    letterNumber,          // Nl
    otherNumber,           // No
    connectorPunctuation,  // Pc
    dashPunctuation,       // Pd
    openPunctuation,       // Ps
    closePunctuation,      // Pe
    initialPunctuation,    // Pi
    finalPunctuation,      // Pf
    otherPunctuation,      // Po
    mathSymbol,            // Sm
    currencySymbol,        // Sc
    modifierSymbol,        // Sk
    otherSymbol,           // So
    spaceSeparator,        // Zs
    lineSeparator,         // Zl
    paragraphSeparator,    // Zp
    control,               // Cc
    format,                // Cf
    surrogate,             // Cs
    privateUse,            // Co
    unassigned,            // Cn
};
GeneralCategory generalCategoryOf(char32_t scalar);

}  // namespace quendar::core::unicode
