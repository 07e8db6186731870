/*
 * Compares names in two ways. Plain text order takes a byte comparison for ASCII and goes through
 * a canonical key for everything else. The localized order asks an ICU collator and falls back to
 * the plain order when there is no collator or the comparison fails.
 */
#include "Analytics/TextOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include "Analyses/AnalysisSupport.h"

namespace quendar::core {

namespace {

// The cast matters because char may be signed, and a byte such as 0xC3 would then be negative and
// pass as ASCII. Empty text counts as ASCII.
bool allAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// string_view compares chars as unsigned bytes, and a prefix comes first: "ab" is less than "abc".
std::weak_ordering bytewise(std::string_view a, std::string_view b) {
    const int order = a.compare(b);
    if (order < 0) return std::weak_ordering::less;
    if (order > 0) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

}  // namespace

std::weak_ordering compareText(std::string_view a, std::string_view b) {
    // Canonical composition leaves ASCII unchanged, so the keys need building only when either
    // side has other bytes.
    if (allAscii(a) && allAscii(b)) return bytewise(a, b);
    // Byte order of composed UTF-8 is the order of its scalar values.
    return bytewise(analysis::canonicalKey(a), analysis::canonicalKey(b));
}

struct LocalizedCaseInsensitiveOrder::Collation {
    std::unique_ptr<icu::Collator> collator;
};

namespace {

// Returns null on failure, which compare() takes as the sign to use text order.
std::unique_ptr<icu::Collator> caseInsensitiveCollator(icu::Locale locale) {
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) return nullptr;
    // Secondary strength drops the case level but keeps accents: "a" equals "A" and differs from
    // "á".
    collator->setStrength(icu::Collator::SECONDARY);
    return collator;
}

}  // namespace

LocalizedCaseInsensitiveOrder::LocalizedCaseInsensitiveOrder()
    : collation_(std::make_unique<Collation>(Collation{caseInsensitiveCollator(icu::Locale::getDefault())})) {}

LocalizedCaseInsensitiveOrder::LocalizedCaseInsensitiveOrder(const std::string& localeName)
    : collation_(std::make_unique<Collation>(Collation{caseInsensitiveCollator(icu::Locale(localeName.c_str()))})) {}

// Defaulted here because unique_ptr needs the complete Collation type to destroy it, and the
// header only declares it.
LocalizedCaseInsensitiveOrder::~LocalizedCaseInsensitiveOrder() = default;
LocalizedCaseInsensitiveOrder::LocalizedCaseInsensitiveOrder(LocalizedCaseInsensitiveOrder&&) noexcept = default;
LocalizedCaseInsensitiveOrder& LocalizedCaseInsensitiveOrder::operator=(LocalizedCaseInsensitiveOrder&&) noexcept = default;

std::weak_ordering LocalizedCaseInsensitiveOrder::compare(std::string_view a, std::string_view b) const {
    // The outer pointer is null only after a move; the inner one is null when no collator could be
    // created.
    if (!collation_ || !collation_->collator) return compareText(a, b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collation_->collator->compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return compareText(a, b);
    if (result == UCOL_LESS) return std::weak_ordering::less;
    if (result == UCOL_GREATER) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

}  // namespace quendar::core
