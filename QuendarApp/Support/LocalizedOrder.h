#pragma once
// The "localized standard" text order of lists that people scan by name, as a file manager sorts
// file names: letter case ignored, runs of digits compared by value ("file 2" before "file 10").

#include <compare>
#include <string_view>

#include <QCollator>

namespace quendar::app {

// One per thread or per sort: a collator is not meant to be shared between threads.
class LocalizedStandardOrder {
public:
    // In the display locale (Fmt::locale()).
    LocalizedStandardOrder();
    explicit LocalizedStandardOrder(std::string_view localeId);

    std::weak_ordering compare(std::string_view a, std::string_view b) const;
    bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

private:
    QCollator collator_;
};

}  // namespace quendar::app
