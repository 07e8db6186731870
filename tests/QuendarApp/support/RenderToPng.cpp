/*
 * Draws widgets into images in memory and offers checks and synthetic pointer events for them.
 * renderWidget fixes the style and palette, settles the layout, picks a size and paints at double
 * density; renderBoth does this once per appearance and passes each image to saveRender. The
 * checks read finished images or widget geometry, while the pointer helpers deliver events
 * synchronously to the widget they are given.
 */
#include "support/RenderToPng.h"

#include "Components/TextLine.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QStyleFactory>

#include <cmath>

namespace quendar::app::test {

namespace {

void useFusion() {
    // The static initialiser runs on the first call only, so later renders keep the same style
    // object.
    static const bool done = [] {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        return true;
    }();
    (void)done;
}

}  // namespace

QImage renderWidget(QWidget& widget, Appearance appearance, QSize size) {
    useFusion();
    widget.setPalette(Palette::applicationPalette(appearance));
    // Must be set before show(), which then lays out and polishes the widget without putting a
    // window on screen.
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    QApplication::processEvents();
    if (widget.layout()) widget.layout()->activate();
    QSize target = size;
    if (target.width() <= 0 || target.height() <= 0) {
        // Reached when either dimension is missing. QSize(300, -1) keeps the width of 300 and
        // works out a height; a default QSize takes its width from the hint too. A height given
        // without a width is not used.
        const QSize hint = widget.sizeHint().expandedTo(widget.minimumSizeHint());
        const int width = size.width() > 0 ? size.width() : hint.width();
        int height = hint.height();
        if (widget.hasHeightForWidth()) height = widget.heightForWidth(width);
        // The layout's answer replaces the widget's own, and the total includes the layout's
        // margins.
        if (widget.layout() && widget.layout()->hasHeightForWidth()) height = widget.layout()->totalHeightForWidth(width);
        // At least one pixel each way, since an empty size would give a null image that cannot be
        // painted.
        target = QSize(std::max(width, 1), std::max(height, 1));
    }
    widget.resize(target);
    QApplication::processEvents();
    // The resize can leave the layout pending, so it is applied again before painting.
    if (widget.layout()) widget.layout()->activate();
    QApplication::processEvents();

    const qreal ratio = 2.0;
    // The buffer is in device pixels: a 200 by 100 widget gives a 400 by 200 image, which the
    // ratio set next maps back to logical coordinates.
    QImage image(target * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Palette::canvas.resolve(appearance));
    QPainter painter(&image);
    // DrawChildren alone leaves out the window background, so the canvas fill shows wherever the
    // widget paints nothing.
    widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

QString saveRender(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("QM_RENDER_DIR");
    if (folder.isEmpty()) return {};
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    // The resolution is set on a copy, leaving the caller's image as it was. 5669 dots per metre
    // times 0.0254 is about 144 dpi.
    QImage copy = image;
    copy.setDotsPerMeterX(5669);
    copy.setDotsPerMeterY(5669);
    // QSaveFile puts the file in place only on commit, so a failed write leaves no partial image
    // under the final name.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !copy.save(&file, "PNG") || !file.commit()) return {};
    return path;
}

// The widget is left in the dark palette, because that render comes last.
std::pair<QImage, QImage> renderBoth(QWidget& widget, const QString& name, QSize size) {
    QImage light = renderWidget(widget, Appearance::light, size);
    saveRender(light, name + QStringLiteral("-light"));
    QImage dark = renderWidget(widget, Appearance::dark, size);
    saveRender(dark, name + QStringLiteral("-dark"));
    return {light, dark};
}

bool hasVisibleContent(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) return true;
        }
    }
    return false;
}

QColor pixelAt(const QImage& image, QPointF logicalPoint) {
    const qreal ratio = image.devicePixelRatio();
    const int x = static_cast<int>(std::floor(logicalPoint.x() * ratio));
    // Rounding down keeps points just outside out: -0.25 at ratio 2 becomes -1 and is rejected,
    // where truncation would give pixel 0.
    const int y = static_cast<int>(std::floor(logicalPoint.y() * ratio));
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return {};
    return image.pixelColor(x, y);
}

bool standsAfterItsTitle(const QAbstractButton& box, int trailingEdge) {
    if (!box.text().isEmpty() || box.parentWidget() == nullptr) return false;
    const QWidget* window = box.window();
    const QRect boxRect(box.mapTo(window, QPoint(0, 0)), box.size());
    for (const TextLine* title : box.parentWidget()->findChildren<TextLine*>()) {
        // The first title with the matching name decides the result; later ones are not looked at.
        if (title->text() != box.accessibleName()) continue;
        const QRect titleRect(title->mapTo(window, QPoint(0, 0)), title->size());
        // Level means the two vertical spans overlap; the centres need not line up.
        const bool level = titleRect.top() < boxRect.bottom() && boxRect.top() < titleRect.bottom();
        // QRect::right() is the last column inside, so a title covering 0 to 99 may touch a box
        // that starts at 100.
        return level && titleRect.right() < boxRect.left() && boxRect.right() >= trailingEdge;
    }
    return false;
}

void hoverAt(QWidget& widget, QPointF point) {
    QMouseEvent move(QEvent::MouseMove, point, widget.mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
}

void leave(QWidget& widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
}

void clickAt(QWidget& widget, QPointF point) {
    QMouseEvent press(QEvent::MouseButtonPress, point, widget.mapToGlobal(point), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    // The released button is named as the cause but is no longer in the set of held buttons, as in
    // a real release.
    QMouseEvent release(QEvent::MouseButtonRelease, point, widget.mapToGlobal(point), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

}  // namespace quendar::app::test
