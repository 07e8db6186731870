/*
 * Turns a name into its grouping key: ASCII passes straight through, other text is repaired and
 * then composed by ICU, and an ICU failure yields the repaired text instead of an error.
 */
#include "Analyses/AnalysisSupport.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Foundation/Unicode.h"

namespace quendar::core::analysis {

namespace {

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string canonicalKey(std::string_view name) {
    // ASCII is already composed; nearly every name takes this path.
    if (isAscii(name)) return std::string(name);
    std::string repaired = unicode::repairedUtf8(name);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return repaired;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(repaired);
    if (nfc->isNormalized(text, status) && U_SUCCESS(status)) return repaired;
    // The check above may have left a failure in status, and ICU functions do nothing when handed
    // one, so it is cleared before composing.
    status = U_ZERO_ERROR;
    icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_FAILURE(status)) return repaired;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

}  // namespace quendar::core::analysis
