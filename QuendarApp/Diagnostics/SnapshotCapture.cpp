/*
 * Takes a live widget to a PNG on disk. window() owns the view throughout: it shows it, lets
 * events run, settles the layout, then passes it to render() and encodePng(). The view is
 * destroyed before any error is thrown or the bytes go to write(), so a failed capture leaves no
 * window behind.
 */
#include "Diagnostics/SnapshotCapture.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QImageWriter>
#include <QLayout>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>

#include "Diagnostics/LocalWait.h"

namespace quendar::app {

namespace {

constexpr qreal kPixelsPerPoint = 2.0;
// 144 / 0.0254 m = 5669.3, rounded down to a whole number.
constexpr int kDotsPerMeter144 = 5669;  // 144 dpi: two pixels per point

void layOut(QWidget& view) {
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout* layout = view.layout()) layout->activate();
    // Nested layouts are activated one by one, and the second flush handles requests that this
    // activation posts.
    for (QLayout* layout : view.findChildren<QLayout*>()) layout->activate();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

}  // namespace

SnapshotCapture::SnapshotCapture(Appearance appearance, std::filesystem::path directory)
    : SnapshotCapture(appearance, std::move(directory), Waits {}) {}

SnapshotCapture::SnapshotCapture(Appearance appearance, std::filesystem::path directory, Waits waits)
    : appearance_(appearance), directory_(std::move(directory)), waits_(waits) {}

void SnapshotCapture::window(std::unique_ptr<QWidget> view, QSize size, const QString& name, bool chrome) const {
    Qt::WindowFlags flags = Qt::Window | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput;
    if (!chrome) flags |= Qt::FramelessWindowHint;
    view->setParent(nullptr, flags);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    view->setPalette(Palette::applicationPalette(appearance_));
    // Affects just the window on screen; render() paints the widget into its own image at full
    // strength.
    view->setWindowOpacity(0.01);
    view->resize(size);
    const QScreen* screen = QGuiApplication::primaryScreen();
    view->move(originAwayFromPointer(QCursor::pos(), screen ? screen->geometry() : QRect(), size));
    view->show();

    LocalWait::pause(waits_.beforeLayout);
    // Keeps a text cursor or focus frame out of the picture.
    if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && view->isAncestorOf(focused))
        focused->clearFocus();
    // Restores the requested size in case showing or loading changed it.
    view->resize(size);
    layOut(*view);
    view->update();
    LocalWait::pause(waits_.afterLayout);

    layOut(*view);
    const QImage image = render(*view, size);
    const QByteArray png = image.isNull() ? QByteArray() : encodePng(image);
    view->hide();
    view.reset();
    if (png.isEmpty()) throw CaptureError(name);
    write(png, name);
}

void SnapshotCapture::write(const QByteArray& png, const QString& name) const {
    const std::filesystem::path path = directory_ / (name.toStdString() + ".png");
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
        // Read before cancelWriting(), so the message describes the original failure.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw WriteError("Could not write " + path.string() + ": " + reason.toStdString());
    }
}

QImage SnapshotCapture::render(QWidget& view, QSize size) {
    QImage image(size * kPixelsPerPoint, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    image.setDevicePixelRatio(kPixelsPerPoint);
    image.fill(view.palette().color(QPalette::Window));
    {
        // The painter must end before the image is changed further, hence the inner block.
        QPainter painter(&image);
        view.render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    image.setDotsPerMeterX(kDotsPerMeter144);
    image.setDotsPerMeterY(kDotsPerMeter144);
    return image;
}

QByteArray SnapshotCapture::encodePng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) return {};
    return bytes;
}

QPoint SnapshotCapture::originAwayFromPointer(QPoint pointer, const QRect& screen, QSize size) {
    const int right = screen.isNull() ? 0 : screen.x() + screen.width();
    // With a right edge of 1920 and a width of 800, a pointer at 1000 gives 1440, which fits, so x
    // is 1040. A pointer at 1600 gives 2040, so x is 760.
    const int x = pointer.x() + 40 + size.width() / 2.0 < right ? pointer.x() + 40 : pointer.x() - size.width() - 40;
    return QPoint(x, screen.isNull() ? 0 : screen.y());
}

}  // namespace quendar::app
