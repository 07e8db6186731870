#include "Analyses/AnalysisSupport.h"

#include <cmath>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Foundation/Saturating.h"
#include "Foundation/Unicode.h"
#include "Ingest/ISOTimestamp.h"

namespace quendar::core::analysis {

namespace {

constexpr int64_t referenceDateMillis = 978307200000;  // 2001-01-01T00:00:00Z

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
    status = U_ZERO_ERROR;
    icu::UnicodeString composed = nfc->normalize(text, status);
    if (U_FAILURE(status)) return repaired;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

int64_t instantFromJson(const json::Json& value, std::string_view what) {
    if (value.is_number()) {
        double millis = std::round(value.get<double>() * 1000.0);
        if (!std::isfinite(millis)) throw json::DecodeError(std::string(what) + " is not a finite date");
        return saturatingAdd(clampingInt64(millis), referenceDateMillis);
    }
    if (value.is_string()) {
        if (auto parsed = ISOTimestamp::parse(value.get_ref<const std::string&>())) return *parsed;
    }
    throw json::DecodeError(std::string(what) + " is not a date: " + value.dump());
}

int64_t requireInstant(const json::Json& object, std::string_view key) {
    return instantFromJson(json::require(object, key), key);
}

}  // namespace quendar::core::analysis
