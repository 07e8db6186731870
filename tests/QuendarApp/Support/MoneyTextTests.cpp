// Reading typed dollar amounts in the display locale, and the version text.

#include <gtest/gtest.h>

#include "Support/AppVersion.h"
#include "Support/Fmt.h"
#include "Support/MoneyText.h"

namespace quendar::app {
namespace {

TEST(MoneyTextTest, ReadsAmountsAsTheFieldShowsThemOrTyped) {
    struct Case {
        const char* locale;
        const char* text;
        std::optional<double> amount;
    };
    // The whole text has to be an amount, so "12abc" fails instead of giving 12. Words and symbols
    // for infinity or not-a-number are refused, as is 1e400, which is too large for a double.
    // Negative amounts do parse.
    const Case cases[] = {
        {"en_US", "$12.50", 12.5},
        {"en_US", "12.5", 12.5},
        {"en_US", " 7 ", 7.0},
        {"en_US", "$1,234.56", 1234.56},
        {"en_US", "0", 0.0},
        {"en_US", "-5", -5.0},
        {"en_US", "-$5.00", -5.0},
        {"de_DE", "12,50\u00A0$", 12.5},
        {"de_DE", "12,5", 12.5},
        {"en_US", "", std::nullopt},
        {"en_US", "   ", std::nullopt},
        {"en_US", "abc", std::nullopt},
        {"en_US", "12abc", std::nullopt},
        {"en_US", "\u221E", std::nullopt},
        {"en_US", "inf", std::nullopt},
        {"en_US", "nan", std::nullopt},
        {"en_US", "NaN", std::nullopt},
        {"en_US", "1e400", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MoneyText::parse(c.text, c.locale), c.amount) << c.locale << " \"" << c.text << "\"";
    }
}

// What Fmt::currency writes must parse to exactly the same double, whatever separators, digits and
// sign placement the locale uses. The display locale and the one given to parse() have to match,
// hence setLocale before formatting.
TEST(MoneyTextTest, ReadsBackWhatTheFieldShows) {
    for (const char* locale : {"en_US", "en_CA", "en_GB", "de_DE", "fr_FR", "fr_CA", "ja_JP", "hi_IN", "ar_EG"}) {
        Fmt::setLocale(locale);
        for (const double amount : {0.0, 12.5, 1234.56, -5.0}) {
            const std::string shown = Fmt::currency(amount);
            EXPECT_EQ(MoneyText::parse(shown, locale), amount) << locale << " \"" << shown << "\"";
        }
    }
    // The locale outlives this test, so it is put back for those that follow.
    Fmt::setLocale("en_US");
}

// Version and build fall back separately, to "1.0" and "1", and an empty version counts as
// missing.
TEST(AppVersionTest, MissingPartsTakeTheirStandIns) {
    EXPECT_EQ(AppVersion::compose(std::nullopt, std::nullopt), "1.0 (1)");
    EXPECT_EQ(AppVersion::compose("2.3", "41"), "2.3 (41)");
    EXPECT_EQ(AppVersion::compose("", "7"), "1.0 (7)");
    EXPECT_EQ(AppVersion::compose("2.3", std::nullopt), "2.3 (1)");
}

}  // namespace
}  // namespace quendar::app
