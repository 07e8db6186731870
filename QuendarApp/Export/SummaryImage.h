#pragma once
// The one-page summary image of the current view: the summary card's data gathered for the model's
// committed filter, the card rendered offscreen in a light or dark palette to an opaque PNG at two
// pixels per point, then saved to a file the user picks or put on the clipboard. Every outcome is
// told through the model's notice; a cancelled dialog tells nothing.

#include <QByteArray>
#include <QFuture>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Data/OverviewRecords.h"
#include "Data/UsageFilter.h"
#include "Export/SummaryCardData.h"
#include "Style/Palette.h"

namespace quendar::app {

class AppModel;

namespace SummaryImage {

// The preference of the share menu's switch; absent counts as off.
inline constexpr const char* includeProjectNamesKey = "summary.includeProjectNames";

// Rendering or encoding gave no PNG bytes.
class RenderError : public std::runtime_error {
public:
    RenderError() : std::runtime_error("The summary image could not be drawn.") {}
};

// Whether the image names projects: the stored switch, read afresh each time.
bool namesProjects();

// The card's data from an overview answered for the filter: the range's title in the filter's zone,
// the narrowing parts joined by " · ", and whether projects are named.
SummaryCardData makeCardData(OverviewData overview, const UsageFilter& filter, const std::vector<std::string>& narrowingParts,
                             int64_t generatedAt, bool namingProjects);

// The overview of the model's committed filter, asked off the GUI thread, made into the card's
// data on it. Fails with the provider's error.
QFuture<SummaryCardData> cardData(AppModel& model, bool namingProjects);

// The card rendered in the appearance: 1360 pixels wide, twice the card's height, opaque, stating
// 680 points through 144 dpi. Throws RenderError.
QByteArray png(const SummaryCardData& data, Appearance appearance);

// "QuendarMeter summary 2026-11-01 to 2026-11-18.png".
std::string fileName(const ResolvedRange& range);

// The application's appearance: the one of its palette.
Appearance applicationAppearance();

// The image of the view, saved where the user picks (Downloads proposed) or put on the clipboard.
QFuture<void> save(AppModel& model);
QFuture<void> copy(AppModel& model);

}  // namespace SummaryImage

}  // namespace quendar::app
