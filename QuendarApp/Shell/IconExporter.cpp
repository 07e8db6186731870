/*
 * Draws the icon widget into an image, encodes that as PNG in memory and only then opens the
 * target file, so a failed render or encoding leaves an existing icon as it was. Each error return
 * goes through one helper, which writes the reason and supplies the exit status.
 */
#include "Shell/IconExporter.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <system_error>

#include "Components/SmallGraphics.h"

namespace quendar::app::IconExporter {

namespace {

int failed(std::ostream& errors, const std::string& reason) {
    errors << "icon export failed: " << reason << '\n';
    errors.flush();
    return 1;
}

}  // namespace

int run(const std::filesystem::path& directory, std::ostream& errors) {
    AppIconView view(iconSide);
    view.setAttribute(Qt::WA_DontShowOnScreen);

    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) return failed(errors, "could not create the folder " + directory.string() + ": " + error.message());

    QImage image(iconSide, iconSide, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    // A new QImage has uninitialised pixels; without this fill, parts the icon leaves uncovered
    // would hold leftover memory.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The empty flags leave out DrawWindowBackground, so uncovered pixels stay transparent.
        static_cast<QWidget&>(view).render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG") || png.isEmpty())
        return failed(errors, "could not render the icon");

    const std::filesystem::path target = directory / fileName;
    QFile file(QString::fromStdString(target.string()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed(errors, "could not write " + target.string() + ": " + file.errorString().toStdString());
    // QFile buffers its writes, so a full disk may show only at the flush.
    if (file.write(png) != png.size() || !file.flush())
        return failed(errors, "could not write " + target.string() + ": " + file.errorString().toStdString());
    file.close();
    return 0;
}

}  // namespace quendar::app::IconExporter
