#pragma once
// Reading an amount of US dollars that the user typed into a money field, in the display locale:
// with or without the currency symbol ("$12.50", "12.5", "1,234"), as the field shows it.

#include <optional>
#include <string_view>

namespace quendar::app::MoneyText {

// The amount, or none when the text holds no amount: empty, letters, trailing text, or an
// infinite or undefined number ("∞", "inf", "nan"). Negative amounts are read as they are.
std::optional<double> parse(std::string_view text);
// The same in a given locale ("en_US", "de_DE").
std::optional<double> parse(std::string_view text, std::string_view localeId);

}  // namespace quendar::app::MoneyText
