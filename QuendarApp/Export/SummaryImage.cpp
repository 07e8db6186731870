/*
 * Turns the model's committed filter into a finished PNG and hands it to a file or the clipboard.
 * Both commands, save and copy, run through withImage, which chains cardData (the overview asked
 * from the provider) to png (the offscreen rendering) and then to the command's own last step. The
 * model may be gone by the time an answer arrives, so the callbacks reach it through a guarded
 * pointer and stop quietly when it is null. Success or failure ends as a notice on the model.
 */
#include "Export/SummaryImage.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLayout>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPromise>

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "Data/TimeZoneChoice.h"
#include "Export/ExportPlatform.h"
#include "Export/ExportRun.h"
#include "Export/SummaryCardView.h"
#include "Model/AppModel.h"
#include "Model/ProviderCall.h"
#include "Support/Fmt.h"
#include "Support/UserDefaults.h"

namespace quendar::app {

namespace SummaryImage {

namespace {

// Tied to kDotsPerMeter: 72 points per inch times 2 is 144 dots per inch, and 144 / 0.0254 gives
// 5669 per metre. Change one and the other must follow, or the image states the wrong size.
constexpr qreal kScale = 2;
// 144 dots per inch, so the image states its size in points: half its pixels.
constexpr int kDotsPerMeter = 5669;

// The separator goes in only once there is text before it, so no parts give an empty string and
// one part stands alone.
std::string joinedParts(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += Fmt::middleDot;
        text += part;
    }
    return text;
}

// The steps both commands share: the card's data, then its PNG in the application's appearance.
// `use` receives the bytes and the data; a failure of either step reaches `failed`.
template <typename Use, typename Failed>
QFuture<void> withImage(AppModel& model, Use use, Failed failed) {
    QPointer<AppModel> owner(&model);
    // The project switch is read here, when the command is given, so flipping it while the
    // overview is being fetched doesn't change this image.
    return deliver(
        cardData(model, namesProjects()), &model,
        [owner, use = std::move(use), failed](SummaryCardData data) {
            if (!owner) return;
            QByteArray bytes;
            // Only the rendering is inside the try. `use` runs after it, so a step there that can
            // fail needs its own handling, as the write in save has.
            try {
                bytes = png(data, applicationAppearance());
            } catch (...) {
                failed(*owner, std::current_exception());
                return;
            }
            use(*owner, bytes, data);
        },
        [owner, failed](const std::exception_ptr& error) {
            if (owner) failed(*owner, error);
        });
}

}  // namespace

bool namesProjects() { return ExportPlatform::current().settings().flag(QString::fromLatin1(includeProjectNamesKey)); }

SummaryCardData makeCardData(OverviewData overview, const UsageFilter& filter, const std::vector<std::string>& narrowingParts,
                             int64_t generatedAt, bool namingProjects) {
    SummaryCardData data;
    // Must be set before the range text, which is formatted with it.
    data.calendar = zoneClock(filter.timeZone);
    // The range the provider resolved, not the model's own.
    data.rangeText = Fmt::range(overview.range, data.calendar);
    data.filterText = joinedParts(narrowingParts);
    // Moved only after the range text has been read from it; moved any earlier, that line would
    // read an emptied overview.
    data.overview = std::move(overview);
    data.generatedAt = generatedAt;
    data.showsProjectNames = namingProjects;
    return data;
}

QFuture<SummaryCardData> cardData(AppModel& model, bool namingProjects) {
    // A QPromise can't be copied, and both the success and the failure callback need it, so they
    // share one.
    auto promise = std::make_shared<QPromise<SummaryCardData>>();
    promise->start();
    QFuture<SummaryCardData> made = promise->future();
    // The committed filter; an edit still staged plays no part.
    const UsageFilter filter = model.filter();
    QPointer<AppModel> owner(&model);
    // A cancelled or abandoned call leaves the promise to its destructor, which cancels it.
    ExportRun::start(
        model, [provider = model.provider(), filter](std::stop_token stop) { return provider->overview(filter, stop); },
        [promise, owner, filter, namingProjects](OverviewData overview) {
            if (!owner) return;
            // The switch that decides whether the card names projects also picks the wording of
            // the filter's parts, so the two agree.
            const FilterSummary::Naming naming =
                namingProjects ? FilterSummary::Naming::allNames : FilterSummary::Naming::counts;
            promise->addResult(makeCardData(std::move(overview), filter, owner->narrowingParts(naming),
                                            ExportPlatform::current().now(), namingProjects));
            // Comes after addResult, since a finished future takes no further results.
            promise->finish();
        },
        [promise](const std::exception_ptr& error) {
            promise->setException(error);
            promise->finish();
        });
    return made;
}

QByteArray png(const SummaryCardData& data, Appearance appearance) {
    // Its own palette: the application's stays as it is.
    SummaryCardView card(data);
    card.setPalette(Palette::applicationPalette(appearance));
    // The card is never shown, so nothing polishes it or lays it out on its own. The palette and
    // polish come before the height is asked for, because style and fonts can change the layout it
    // depends on.
    card.ensurePolished();
    const QSize size(SummaryCardView::cardWidth, card.cardHeight());
    card.resize(size);
    // Resizing a hidden widget can leave its layout pending; activating it places the children at
    // the final size before they are drawn.
    card.layout()->activate();

    // The format has no alpha channel, which keeps the PNG opaque. A card 900 points high gives
    // 1360 by 1800 pixels.
    QImage image(size * kScale, QImage::Format_RGB32);
    // QImage reports a failed allocation as a null image, not as an exception.
    if (image.isNull()) throw RenderError();
    // Set before the painter opens, so the card draws in points and fills all the pixels.
    image.setDevicePixelRatio(kScale);
    // A new QImage holds undefined pixels, and the render flags below leave out the window
    // background, so this fill is what lies behind the card.
    image.fill(Palette::cardFill.resolve(appearance));
    {
        // The block ends the painter before the image is changed further and encoded.
        QPainter painter(&image);
        card.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || bytes.isEmpty()) throw RenderError();
    return bytes;
}

// Month and day are padded to two digits, so files sort by date; a range of one day names that day
// twice.
std::string fileName(const ResolvedRange& range) {
    return fmt::format("QuendarMeter summary {:04}-{:02}-{:02} to {:04}-{:02}-{:02}.png", range.start.year, range.start.month,
                       range.start.day, range.end.year, range.end.month, range.end.day);
}

Appearance applicationAppearance() { return Palette::appearanceOf(QApplication::palette()); }

QFuture<void> save(AppModel& model) {
    const auto failed = [](AppModel& owner, const std::exception_ptr& error) {
        owner.setNotice("Couldn't save the summary image: " + failureMessage(error));
    };
    return withImage(
        model,
        [failed](AppModel& owner, const QByteArray& bytes, const SummaryCardData& data) {
            // The model could be destroyed while the save dialog is open, so `owner` is checked
            // again before it is used.
            QPointer<AppModel> alive(&owner);
            const ExportPlatform& platform = ExportPlatform::current();
            const std::optional<std::filesystem::path> chosen = platform.chooseSaveLocation(
                SaveRequest{ExportFiles::downloadsFolder(), fileName(data.overview.range), QStringLiteral("PNG (*.png)"), "png"});
            if (!chosen || !alive) return;
            const std::filesystem::path target = ExportFiles::withExtension(*chosen, "png");
            try {
                ExportFiles::write(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), target,
                                   platform.databaseFiles());
                owner.setNotice("Saved " + target.filename().string());
            } catch (...) {
                // A failed write gives the same notice as a failed rendering.
                failed(owner, std::current_exception());
            }
        },
        failed);
}

QFuture<void> copy(AppModel& model) {
    return withImage(
        model,
        [](AppModel& owner, const QByteArray& bytes, const SummaryCardData&) {
            // The clipboard takes ownership of the object, so it is not deleted here.
            auto* mime = new QMimeData;
            // Offered both as the PNG bytes and as a decoded image, since receiving applications
            // differ in which they ask for.
            mime->setData(QStringLiteral("image/png"), bytes);
            mime->setImageData(QImage::fromData(bytes, "PNG"));
            QGuiApplication::clipboard()->setMimeData(mime);
            owner.setNotice("Summary image copied");
        },
        [](AppModel& owner, const std::exception_ptr& error) {
            // The clipboard keeps what it held.
            owner.setNotice("Couldn't copy the summary image: " + failureMessage(error));
        });
}

}  // namespace SummaryImage

}  // namespace quendar::app
