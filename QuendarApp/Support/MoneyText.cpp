/*
 * Turns typed text into a dollar amount by trying ICU formats from the strictest meaning to the
 * loosest: the locale's currency form, a plain number, then a plain number with the dollar signs
 * taken out. The first format that reads the whole text decides, and if none does there is no
 * amount.
 */
#include "Support/MoneyText.h"

#include "Foundation/Unicode.h"
#include "Support/Fmt.h"
#include "Support/FmtLocale.h"

#include <unicode/decimfmt.h>
#include <unicode/fmtable.h>
#include <unicode/numfmt.h>
#include <unicode/parsepos.h>

#include <cmath>
#include <memory>
#include <string>

namespace quendar::app::MoneyText {

namespace {

// The whole text read by one format, or nothing.
std::optional<double> readWhole(icu::NumberFormat* format, const icu::UnicodeString& text) {
    if (format == nullptr) return std::nullopt;
    icu::Formattable result;
    icu::ParsePosition position(0);
    format->parse(text, result, position);
    // ICU stops at the first character it can't use and still reports success for what came
    // before. "12abc" stops at index 2 of 5, so comparing the index with the length is what
    // rejects trailing text.
    if (position.getErrorIndex() >= 0 || position.getIndex() != text.length()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const double value = result.getDouble(status);
    if (U_FAILURE(status) || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> parse(std::string_view text) { return parse(text, Fmt::locale()); }

std::optional<double> parse(std::string_view text, std::string_view localeId) {
    const std::string trimmed = core::unicode::trimmedWhiteSpace(text);
    if (trimmed.empty()) return std::nullopt;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(trimmed);
    const icu::Locale locale = fmtdetail::icuLocale(localeId);

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> money(icu::NumberFormat::createCurrencyInstance(locale, status));
    if (U_SUCCESS(status) && money) {
        // The locale's own currency may be another one, such as the euro for de_DE, so the format
        // is switched to dollars before it reads.
        money->setCurrency(u"USD", status);
        if (std::optional<double> value = readWhole(money.get(), unicode)) return value;
    }
    // A bare number, as most people type an amount.
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> number(icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status)) return std::nullopt;
    if (std::optional<double> value = readWhole(number.get(), unicode)) return value;
    // The narrow "$" the field shows, where the locale's own form of US dollars is "US$" or "$ US".
    icu::UnicodeString bare(unicode);
    // The longer forms go first: removing "$" at the start would leave "US12.50" of "US$12.50",
    // which is no number.
    bare.findAndReplace(u"US$", u"").findAndReplace(u"$\u00A0US", u"").findAndReplace(u"$", u"");
    // With no symbol removed, this is the same text the number format has just refused.
    if (bare == unicode) return std::nullopt;
    std::string bareText;
    bare.toUTF8String(bareText);
    bareText = core::unicode::trimmedWhiteSpace(bareText);  // also the no-break spaces around a symbol
    if (bareText.empty()) return std::nullopt;
    return readWhole(number.get(), icu::UnicodeString::fromUTF8(bareText));
}

}  // namespace quendar::app::MoneyText
