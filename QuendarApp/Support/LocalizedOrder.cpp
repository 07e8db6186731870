/*
 * Orders names by the collation rules of one locale, with the settings fixed at construction so
 * that all comparisons of a sort agree.
 */
#include "Support/LocalizedOrder.h"

#include <string>

#include <QLocale>
#include <QString>

#include "Support/Fmt.h"

namespace quendar::app {

LocalizedStandardOrder::LocalizedStandardOrder() : LocalizedStandardOrder(Fmt::locale()) {}

LocalizedStandardOrder::LocalizedStandardOrder(std::string_view localeId)
    : collator_(QLocale(QString::fromUtf8(localeId.data(), static_cast<qsizetype>(localeId.size())))) {
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

std::weak_ordering LocalizedStandardOrder::compare(std::string_view a, std::string_view b) const {
    const int result = collator_.compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                                         QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
    // QCollator answers with a negative, zero or positive int. Zero does not mean equal bytes:
    // "File" and "file" are equivalent here, hence a weak order.
    return result < 0 ? std::weak_ordering::less : result > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

}  // namespace quendar::app
