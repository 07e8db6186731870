/*
 * Validates, repairs, decodes, folds, segments and classifies UTF-8 text, using simdjson for
 * validation and ICU for Unicode data. decodeMultibyte is the common decoder: repairedUtf8 calls
 * it directly, while the other scalar loops reach it through decodeScalar, which yields
 * kReplacementCharacter for ill-formed bytes. Grapheme functions answer pure ASCII text by
 * themselves and otherwise go through visitClusters. That function uses one break iterator per
 * thread, so a visitor must not start another segmentation on the same thread.
 */
#include "Foundation/Unicode.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include <simdjson.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

namespace quendar::core::unicode {

namespace {

// The top bit of each of eight bytes. ASCII bytes have it clear, so a single AND tests a whole
// word.
constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

// Length of the leading run of ASCII bytes, eight at a time.
size_t asciiPrefixLength(std::string_view s) {
    const char* p = s.data();
    const size_t n = s.size();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        // Copying avoids an unaligned read, since p + i may have any alignment.
        std::memcpy(&word, p + i, 8);
        // Only says that some byte of this word is not ASCII; the byte loop below then finds which
        // one, and also handles a tail shorter than eight bytes.
        if (word & kHighBits) break;
    }
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    return i;
}

struct Decoded {
    char32_t scalar;
    size_t length;  // bytes consumed; for an ill-formed subpart, the whole maximal subpart
    bool valid;
};

// Decodes the sequence whose lead byte (>= 0x80) is at p[0], by the table of well-formed
// byte sequences: the second byte's range depends on the lead (no overlongs, surrogates or
// values above U+10FFFF), later ones are always 80..BF. On a mismatch the bytes that still
// formed a valid prefix are one maximal subpart.
inline Decoded decodeMultibyte(const unsigned char* p, size_t available) {
    const unsigned lead = p[0];
    size_t need;
    char32_t scalar;
    // The range allowed for the next byte. It starts as the general continuation range and is
    // narrowed below for four lead bytes, for the second byte only.
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        scalar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        scalar = lead & 0x0F;
        // After E0, a second byte below A0 would encode a value that fits in two bytes; after ED,
        // one above 9F would encode a surrogate.
        if (lead == 0xE0) low = 0xA0;
        else if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        scalar = lead & 0x07;
        // After F0, a second byte below 90 would be overlong; after F4, one above 8F would pass
        // U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        else if (lead == 0xF4) high = 0x8F;
    } else {
        // 80..C1 and F5..FF cannot begin a sequence, so the byte is consumed alone and decoding
        // resumes at the next one.
        return {kReplacementCharacter, 1, false};
    }
    // Each continuation byte adds six bits. For E2 82 AC the scalar starts as 2, becomes 0x82 and
    // then 0x20AC, with length 3.
    for (size_t k = 1; k <= need; ++k) {
        // The text ends inside the sequence: E2 82 at the end gives length 2, both bytes forming
        // one ill-formed subpart.
        if (k >= available) return {kReplacementCharacter, k, false};
        const unsigned byte = p[k];
        // The offending byte is not consumed, as it may itself start a valid sequence: in E2 41
        // only E2 is replaced and the A survives.
        if (byte < low || byte > high) return {kReplacementCharacter, k, false};
        scalar = (scalar << 6) | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {scalar, need + 1, true};
}

bool isAsciiWhiteSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// A break iterator holds its current text and position, so threads cannot share one; each gets its
// own on first use. If creation throws, the variable stays uninitialised and the next call on that
// thread tries again.
icu::BreakIterator& characterBreaks() {
    // Creating a break iterator loads rules and costs far more than using one.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !created)
            throw std::runtime_error(std::string("ICU character break iterator unavailable: ") +
                                     u_errorName(status));
        return created;
    }();
    return *iterator;
}

// Calls visit(start, end) with the byte range of each grapheme cluster until it returns false.
template <typename Visit>
void visitClusters(std::string_view utf8, Visit&& visit) {
    if (utf8.empty()) return;
    // Break positions are 32-bit in ICU.
    if (utf8.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("text too long for grapheme segmentation");
    UErrorCode status = U_ZERO_ERROR;
    UText text = UTEXT_INITIALIZER;
    // Opened directly over the UTF-8 bytes, so the iterator's positions are byte offsets and need
    // no conversion from UTF-16.
    utext_openUTF8(&text, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    icu::BreakIterator& breaks = characterBreaks();
    breaks.setText(&text, status);
    if (U_FAILURE(status)) {
        utext_close(&text);
        throw std::runtime_error(std::string("ICU grapheme segmentation failed: ") + u_errorName(status));
    }
    int32_t start = breaks.first();
    // Each boundary ends one cluster and starts the next, so the ranges cover the text without
    // gaps or overlaps.
    for (int32_t end = breaks.next(); end != icu::BreakIterator::DONE; start = end, end = breaks.next())
        if (!visit(static_cast<size_t>(start), static_cast<size_t>(end))) break;
    utext_close(&text);
}

// In ASCII text every byte is a cluster except that CR LF is one.
size_t asciiClusterLength(std::string_view s, size_t i) {
    return (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
}

// U16_NEXT advances k itself and joins a surrogate pair into one scalar; an unpaired surrogate
// comes out of appendUtf8 as U+FFFD.
void appendUtf16(std::string& out, const UChar* units, int32_t length) {
    for (int32_t k = 0; k < length;) {
        UChar32 scalar;
        U16_NEXT(units, k, length, scalar);
        appendUtf8(out, static_cast<char32_t>(scalar));
    }
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

// Copies ASCII runs and valid sequences as they are and writes one U+FFFD for each maximal
// ill-formed subpart: 61 E2 82 62 becomes a, U+FFFD, b.
std::string repairedUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    // The extra room is for replacements, which can be longer than what they replace: a single bad
    // byte becomes three. More of them only makes the string grow.
    out.reserve(bytes.size() + 16);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const size_t ascii = asciiPrefixLength(bytes.substr(i));
        out.append(bytes.data() + i, ascii);
        i += ascii;
        if (i >= n) break;
        const Decoded decoded = decodeMultibyte(p + i, n - i);
        if (decoded.valid) out.append(bytes.data() + i, decoded.length);
        else out.append(kReplacementUtf8, 3);
        i += decoded.length;
    }
    return out;
}

// The caller must keep position below bytes.size(), since the first byte is read unchecked. Every
// call advances position by at least one, even on ill-formed input, so loops built on it end.
char32_t decodeScalar(std::string_view bytes, size_t& position) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + position;
    if (*p < 0x80) {
        ++position;
        return *p;
    }
    const Decoded decoded = decodeMultibyte(p, bytes.size() - position);
    position += decoded.length;
    return decoded.scalar;
}

// Writes the shortest encoding, so U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29. Surrogates
// and values above U+10FFFF have no UTF-8 form and are written as U+FFFD.
void appendUtf8(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        if (scalar >= 0xD800 && scalar <= 0xDFFF) {
            out.append(kReplacementUtf8, 3);
            return;
        }
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.append(kReplacementUtf8, 3);
    }
}

std::string lowercased(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
            ++i;
            continue;
        }
        const size_t start = i;
        const char32_t scalar = decodeScalar(utf8, i);
        if (!u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_CHANGES_WHEN_LOWERCASED)) {
            // Ill-formed bytes decode to this character too, so writing it out repairs them;
            // copying the source bytes would carry them into the result. A genuine U+FFFD gives
            // the same output either way.
            if (scalar == kReplacementCharacter) appendUtf8(out, scalar);
            else out.append(utf8.data() + start, i - start);
            continue;
        }
        // One scalar at a time: the full mapping (İ -> i + U+0307) without final-sigma context.
        UChar source[2];
        int32_t sourceLength = 0;
        U16_APPEND_UNSAFE(source, sourceLength, static_cast<UChar32>(scalar));
        UChar mapped[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t mappedLength = u_strToLower(mapped, 8, source, sourceLength, "", &status);
        // If the mapping fails, the scalar is kept unchanged rather than lost.
        if (U_FAILURE(status)) appendUtf8(out, scalar);
        else appendUtf16(out, mapped, mappedLength);
    }
    return out;
}

// Makes text comparable regardless of case and nonspacing accents: É decomposes to E + U+0301,
// folds to e + U+0301 and ends as e. Both sides of a comparison must go through it.
std::string foldedForSearch(std::string_view utf8) {
    // For ASCII, folding equals lowercasing and there are no marks to drop, so ICU is not needed.
    if (asciiPrefixLength(utf8) == utf8.size()) return lowercased(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU NFD unavailable: ") + u_errorName(status));
    // Canonical caseless form NFD(fold(NFD(x))), then without nonspacing marks.
    icu::UnicodeString text = nfd->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))), status);
    text.foldCase(U_FOLD_CASE_DEFAULT);
    // Folding can produce text that is no longer decomposed, so it is normalised again before
    // marks are filtered out. The status check that follows covers both calls, as ICU functions do
    // nothing when given a failed status.
    text = nfd->normalize(text, status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU normalisation failed: ") + u_errorName(status));
    std::string out;
    out.reserve(utf8.size());
    for (int32_t k = 0; k < text.length();) {
        const UChar32 scalar = text.char32At(k);
        k += U16_LENGTH(scalar);
        // Only nonspacing marks go; spacing and enclosing marks stay in the result.
        if (u_charType(scalar) != U_NON_SPACING_MARK) appendUtf8(out, static_cast<char32_t>(scalar));
    }
    return out;
}

size_t graphemeCount(std::string_view utf8) {
    if (asciiPrefixLength(utf8) == utf8.size()) {
        size_t count = 0;
        // CR LF advances two bytes but counts once, so "a\r\nb" gives 3.
        for (size_t i = 0; i < utf8.size(); i += asciiClusterLength(utf8, i)) ++count;
        return count;
    }
    size_t count = 0;
    visitClusters(utf8, [&](size_t, size_t) {
        ++count;
        return true;
    });
    return count;
}

// Adds one or two columns per cluster, judged by its first scalar, so combining marks take no
// extra room: e + U+0301 is 1 and 日本 is 4. In ASCII text each cluster counts as one, control
// characters included.
size_t terminalColumns(std::string_view utf8) {
    if (asciiPrefixLength(utf8) == utf8.size()) return graphemeCount(utf8);
    size_t columns = 0;
    visitClusters(utf8, [&](size_t start, size_t end) {
        const std::string_view cluster = utf8.substr(start, end - start);
        size_t position = 0;
        const auto first = static_cast<UChar32>(decodeScalar(cluster, position));
        const int width = u_getIntPropertyValue(first, UCHAR_EAST_ASIAN_WIDTH);
        // U+FE0F asks for the emoji form of what is text by default (a heart, a digit's keycap).
        const bool wide = width == U_EA_WIDE || width == U_EA_FULLWIDTH ||
                          u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION) ||
                          cluster.find("\xEF\xB8\x8F") != std::string_view::npos;
        columns += wide ? 2 : 1;
        return true;
    });
    return columns;
}

std::string graphemePrefix(std::string_view utf8, size_t count) {
    // A cut between two ASCII bytes (other than inside CR LF) is always a cluster boundary.
    const size_t ascii = asciiPrefixLength(utf8);
    size_t end = 0;
    size_t taken = 0;
    while (taken < count && end < ascii) {
        end += asciiClusterLength(utf8, end);
        ++taken;
    }
    // The ASCII answer holds only if another ASCII byte follows the cut or the text ends there. At
    // the edge of the run a combining mark may follow: for e + U+0301 and count 1, end equals
    // ascii, so the slow path decides and returns all three bytes.
    if (taken == count && (end < ascii || end == utf8.size())) return std::string(utf8.substr(0, end));
    // The whole text is ASCII and has fewer clusters than asked for.
    if (end >= utf8.size()) return std::string(utf8);

    // Starts over from the first byte, because the last ASCII cluster counted may extend into what
    // follows.
    end = 0;
    taken = 0;
    visitClusters(utf8, [&](size_t, size_t clusterEnd) {
        // Checked before taking the cluster, so a count of 0 leaves end at 0 and gives an empty
        // string.
        if (taken == count) return false;
        end = clusterEnd;
        ++taken;
        return true;
    });
    return std::string(utf8.substr(0, end));
}

// The views point into the caller's text and are valid only as long as its bytes are.
std::vector<std::string_view> graphemeClusters(std::string_view utf8) {
    std::vector<std::string_view> clusters;
    if (asciiPrefixLength(utf8) == utf8.size()) {
        for (size_t i = 0; i < utf8.size();) {
            const size_t length = asciiClusterLength(utf8, i);
            clusters.push_back(utf8.substr(i, length));
            i += length;
        }
        return clusters;
    }
    visitClusters(utf8, [&](size_t start, size_t end) {
        clusters.push_back(utf8.substr(start, end - start));
        return true;
    });
    return clusters;
}

bool isWhiteSpace(char32_t scalar) {
    if (scalar < 0x80) return isAsciiWhiteSpace(static_cast<unsigned char>(scalar));
    // The range check comes first, so values beyond Unicode are answered without asking ICU.
    return scalar <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

// A single forward pass, as UTF-8 is decoded from the front. For " a b " start becomes 1 and end
// moves to 2, then 4, giving "a b" with the inner space kept. Ill-formed bytes count as content
// and are copied unrepaired.
std::string trimmedWhiteSpace(std::string_view utf8) {
    size_t start = 0;
    size_t end = 0;  // end of the last scalar that is not white space
    bool seenContent = false;
    for (size_t i = 0; i < utf8.size();) {
        const size_t scalarStart = i;
        const char32_t scalar = decodeScalar(utf8, i);
        if (isWhiteSpace(scalar)) continue;
        if (!seenContent) {
            start = scalarStart;
            seenContent = true;
        }
        end = i;
    }
    // Empty or all-white text has no content to bound, so the result is empty.
    if (!seenContent) return {};
    return std::string(utf8.substr(start, end - start));
}

// Translates ICU's category constants into this module's own enum, so callers need not depend on
// ICU's values. Code points ICU reports as unassigned reach the default case.
GeneralCategory generalCategoryOf(char32_t scalar) {
    if (scalar > 0x10FFFF) return GeneralCategory::unassigned;
    switch (u_charType(static_cast<UChar32>(scalar))) {
        case U_UPPERCASE_LETTER: return GeneralCategory::uppercaseLetter;
        case U_LOWERCASE_LETTER: return GeneralCategory::lowercaseLetter;
        case U_TITLECASE_LETTER: return GeneralCategory::titlecaseLetter;
        case U_MODIFIER_LETTER: return GeneralCategory::modifierLetter;
        case U_OTHER_LETTER: return GeneralCategory::otherLetter;
        case U_NON_SPACING_MARK: return GeneralCategory::nonspacingMark;
        case U_COMBINING_SPACING_MARK: return GeneralCategory::spacingMark;
        case U_ENCLOSING_MARK: return GeneralCategory::enclosingMark;
        case U_DECIMAL_DIGIT_NUMBER: return GeneralCategory::decimalNumber;
        case U_LETTER_NUMBER: return GeneralCategory::letterNumber;
        case U_OTHER_NUMBER: return GeneralCategory::otherNumber;
        case U_CONNECTOR_PUNCTUATION: return GeneralCategory::connectorPunctuation;
        case U_DASH_PUNCTUATION: return GeneralCategory::dashPunctuation;
        case U_START_PUNCTUATION: return GeneralCategory::openPunctuation;
        case U_END_PUNCTUATION: return GeneralCategory::closePunctuation;
        case U_INITIAL_PUNCTUATION: return GeneralCategory::initialPunctuation;
        case U_FINAL_PUNCTUATION: return GeneralCategory::finalPunctuation;
        case U_OTHER_PUNCTUATION: return GeneralCategory::otherPunctuation;
        case U_MATH_SYMBOL: return GeneralCategory::mathSymbol;
        case U_CURRENCY_SYMBOL: return GeneralCategory::currencySymbol;
        case U_MODIFIER_SYMBOL: return GeneralCategory::modifierSymbol;
        case U_OTHER_SYMBOL: return GeneralCategory::otherSymbol;
        case U_SPACE_SEPARATOR: return GeneralCategory::spaceSeparator;
        case U_LINE_SEPARATOR: return GeneralCategory::lineSeparator;
        case U_PARAGRAPH_SEPARATOR: return GeneralCategory::paragraphSeparator;
        case U_CONTROL_CHAR: return GeneralCategory::control;
        case U_FORMAT_CHAR: return GeneralCategory::format;
        case U_SURROGATE: return GeneralCategory::surrogate;
        case U_PRIVATE_USE_CHAR: return GeneralCategory::privateUse;
        default: return GeneralCategory::unassigned;
    }
}

// Groups the detailed categories into broad classes. Control and format keep classes of their own,
// while surrogates, private use and unassigned values, including those above U+10FFFF, fall under
// other.
CharCategory categoryOf(char32_t scalar) {
    switch (generalCategoryOf(scalar)) {
        case GeneralCategory::uppercaseLetter:
        case GeneralCategory::lowercaseLetter:
        case GeneralCategory::titlecaseLetter:
        case GeneralCategory::modifierLetter:
        case GeneralCategory::otherLetter: return CharCategory::letter;
        case GeneralCategory::nonspacingMark:
        case GeneralCategory::spacingMark:
        case GeneralCategory::enclosingMark: return CharCategory::mark;
        case GeneralCategory::decimalNumber:
        case GeneralCategory::letterNumber:
        case GeneralCategory::otherNumber: return CharCategory::number;
        case GeneralCategory::connectorPunctuation:
        case GeneralCategory::dashPunctuation:
        case GeneralCategory::openPunctuation:
        case GeneralCategory::closePunctuation:
        case GeneralCategory::initialPunctuation:
        case GeneralCategory::finalPunctuation:
        case GeneralCategory::otherPunctuation: return CharCategory::punctuation;
        case GeneralCategory::mathSymbol:
        case GeneralCategory::currencySymbol:
        case GeneralCategory::modifierSymbol:
        case GeneralCategory::otherSymbol: return CharCategory::symbol;
        case GeneralCategory::spaceSeparator:
        case GeneralCategory::lineSeparator:
        case GeneralCategory::paragraphSeparator: return CharCategory::separator;
        case GeneralCategory::control: return CharCategory::control;
        case GeneralCategory::format: return CharCategory::format;
        case GeneralCategory::surrogate:
        case GeneralCategory::privateUse:
        case GeneralCategory::unassigned: return CharCategory::other;
    }
    return CharCategory::other;
}

}  // namespace quendar::core::unicode
