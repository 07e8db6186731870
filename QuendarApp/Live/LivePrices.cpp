// The price list of the pricing pane: read, saved after validation, reset to the built-in one.
// Both changes reach the change stream through the service's notice alone.

#include "Live/LiveProvider.h"
#include "Live/PriceMapping.h"

namespace quendar::app {

PriceBook LiveProvider::priceBook(std::stop_token stop) {
    PriceBook book = PriceMapping::book(ask(stop, [](core::UsageService& usage) { return usage.priceBook(); }));
    if (const std::optional<core::PriceBookProblem> problem =
            ask(stop, [](core::UsageService& usage) { return usage.priceBookProblem(); }))
        book.problem = PriceBookProblem{problem->message, problem->technicalDetail, problem->path};
    return book;
}

void LiveProvider::updatePriceBook(const std::vector<PriceEntry>& entries, std::stop_token stop) {
    const core::PriceBook current = ask(stop, [](core::UsageService& usage) { return usage.priceBook(); });
    const core::PriceBook edited = PriceMapping::coreBook(entries, current);
    const std::vector<std::string> problems = edited.validationProblems();
    if (!problems.empty()) {
        std::string text;
        for (const std::string& problem : problems) text += (text.empty() ? "" : " ") + problem;
        throw ProviderError::invalidPrices(text);
    }
    ask(stop, [&](core::UsageService& usage) { usage.updatePriceBook(edited); });
}

PriceBook LiveProvider::resetPriceBook(std::stop_token stop) {
    return PriceMapping::book(ask(stop, [](core::UsageService& usage) { return usage.resetPriceBook(); }));
}

}  // namespace quendar::app
