// The scene group of the filters: the panel over the standard filter, a custom range, projects,
// branches, the toolbar's active filters, and the panel in a narrow window, collapsed and floating.
// Filters go straight to the model (never through a staged edit), so each settle loads at once.
// Then the summary card, drawn for the standard filter whatever the filter scenes left.
#include "Diagnostics/SnapshotScenes.h"

#include "Diagnostics/LocalWait.h"
#include "Diagnostics/SnapshotCapture.h"
#include "Diagnostics/SnapshotFilterScenes.h"
#include "Export/SummaryImage.h"
#include "Model/AppModel.h"

namespace quendar::app {

namespace {

// Puts back the filter the group found and closes the panel, however the group ends.
class FilterRestore {
public:
    explicit FilterRestore(AppModel& model) : model_(model), saved_(model.filter()) {}
    ~FilterRestore() {
        model_.setFilter(saved_);
        model_.setIsFilterPanelOpen(false);
    }
    FilterRestore(const FilterRestore&) = delete;
    FilterRestore& operator=(const FilterRestore&) = delete;

    const UsageFilter& saved() const { return saved_; }

private:
    AppModel& model_;
    const UsageFilter saved_;
};

}  // namespace

std::vector<QString> SnapshotScenes::renderFilters(AppModel& model) {
    using namespace SnapshotFilterScenes;
    const FilterRestore restore(model);
    const UsageFilter& saved = restore.saved();
    const Catalog catalog = model.catalog();
    std::vector<QString> names;

    model.setScreen(Screen::overview);
    model.setIsFilterPanelOpen(true);
    settle(model, Screen::overview, false);
    captureMain(model, windowSize, QStringLiteral("23-filters-overview"));
    names.push_back(QStringLiteral("23-filters-overview"));

    model.setFilter(customRange(saved, model.today()));
    settle(model, Screen::overview, false);
    captureMain(model, windowSize, QStringLiteral("24-filters-custom-range"));
    names.push_back(QStringLiteral("24-filters-custom-range"));

    if (const std::optional<UsageFilter> filter = projects(saved, catalog)) {
        model.setFilter(*filter);
        settle(model, Screen::projects);
        captureMain(model, windowSize, QStringLiteral("25-filters-projects"));
        names.push_back(QStringLiteral("25-filters-projects"));
    }

    if (const std::optional<UsageFilter> filter = branches(saved, catalog)) {
        model.setFilter(*filter);
        // Loaded for the projects screen; the window shows whichever screen is current.
        settle(model, Screen::projects, false);
        captureMain(model, windowSize, QStringLiteral("26-filters-branches"));
        names.push_back(QStringLiteral("26-filters-branches"));
    }

    model.setIsFilterPanelOpen(false);
    model.setFilter(activeFilters(saved, catalog));
    settle(model, Screen::overview);
    captureMain(model, windowSize, QStringLiteral("27-toolbar-active-filters"));
    names.push_back(QStringLiteral("27-toolbar-active-filters"));

    model.setIsFilterPanelOpen(true);
    captureMain(model, narrowSize, QStringLiteral("28-filters-narrow-collapsed"));
    model.setIsFilterOverlayRequested(true);
    captureMain(model, narrowSize, QStringLiteral("29-filters-narrow-floating"));
    model.setIsFilterOverlayRequested(false);
    names.push_back(QStringLiteral("28-filters-narrow-collapsed"));
    names.push_back(QStringLiteral("29-filters-narrow-floating"));
    return names;
}

std::vector<QString> SnapshotScenes::renderSummaryCard(AppModel& model) {
    model.setFilter(UsageFilter::standard());
    QFuture<SummaryCardData> gathered = SummaryImage::cardData(model, false);
    LocalWait::until(gathered);
    gathered.waitForFinished();  // passes on the provider's error
    if (gathered.resultCount() == 0) throw SummaryImage::RenderError();
    const SummaryCardData fetched = gathered.result();
    // The same card in every run of one appearance: no filter text, no project names, and the
    // reference moment as the time it was made.
    SummaryCardData card;
    card.overview = fetched.overview;
    card.rangeText = fetched.rangeText;
    card.calendar = fetched.calendar;
    card.generatedAt = referenceNow_;
    card.showsProjectNames = false;
    capture_.write(SummaryImage::png(card, capture_.appearance()), QStringLiteral("19-summary-card"));
    return {QStringLiteral("19-summary-card")};
}

}  // namespace quendar::app
