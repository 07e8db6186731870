#include "Style/Symbols.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QPaintEngine>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <memory>

// Outside any namespace, as the resource macro requires.
static void initSymbolResources() { Q_INIT_RESOURCE(symbols); }

namespace quendar::app::Symbols {

namespace {

const QString kFolder = QStringLiteral(":/symbols");

void ensureResources() {
    static const bool registered = [] {
        initSymbolResources();
        return true;
    }();
    (void)registered;
}

QString pathOf(const QString& name) { return kFolder + QLatin1Char('/') + name + QStringLiteral(".svg"); }

// The drawing as a luminance mask: black is opaque, white a hole.
QImage maskOf(const QString& name, int pixelSize) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto found = renderers.find(name);
    if (found == renderers.end()) {
        auto renderer = std::make_shared<QSvgRenderer>(pathOf(name));
        if (!renderer->isValid()) return {};
        found = renderers.insert(name, renderer);
    }
    QImage drawing(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    drawing.fill(Qt::transparent);
    QPainter painter(&drawing);
    painter.setRenderHint(QPainter::Antialiasing);
    found.value()->render(&painter, QRectF(0, 0, pixelSize, pixelSize));
    return drawing;
}

}  // namespace

QStringList names() {
    ensureResources();
    QStringList result;
    for (const QString& file : QDir(kFolder).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
        result.append(file.chopped(4));
    }
    return result;
}

bool exists(const QString& name) {
    ensureResources();
    return QFile::exists(pathOf(name));
}

QImage image(const QString& name, int pixelSize, const QColor& color) {
    if (pixelSize <= 0) return {};
    const QString key = name + QLatin1Char('@') + QString::number(pixelSize) + QLatin1Char('#') +
                        QString::number(color.rgba(), 16);
    static QHash<QString, QImage> cache;
    // Looked up before the symbol's file: a widget redrawn asks for the same image again.
    if (const auto hit = cache.constFind(key); hit != cache.constEnd()) return *hit;
    ensureResources();
    if (!exists(name)) return {};

    const QImage drawing = maskOf(name, pixelSize);
    if (drawing.isNull()) return {};
    QImage tinted(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    const double tintAlpha = color.alphaF();
    for (int y = 0; y < pixelSize; ++y) {
        const QRgb* source = reinterpret_cast<const QRgb*>(drawing.constScanLine(y));
        QRgb* target = reinterpret_cast<QRgb*>(tinted.scanLine(y));
        for (int x = 0; x < pixelSize; ++x) {
            const int alpha = qAlpha(source[x]);
            double coverage = 0;
            if (alpha > 0) {
                // Unpremultiplied grey level: 0 for black ink, 1 for a white hole.
                const double lightness = qGray(source[x]) / static_cast<double>(alpha);
                coverage = (alpha / 255.0) * std::clamp(1.0 - lightness, 0.0, 1.0);
            }
            const int a = static_cast<int>(std::lround(255.0 * coverage * tintAlpha));
            target[x] = qRgba(color.red() * a / 255, color.green() * a / 255, color.blue() * a / 255, a);
        }
    }
    if (cache.size() > 512) cache.clear();
    cache.insert(key, tinted);
    return tinted;
}

void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color) {
    const double side = std::min(box.width(), box.height());
    if (side <= 0) return;
    // The device pixels a point covers: the painter's transform holds the device's pixel ratio
    // (a window's on screen, an image's when a widget is rendered into one) and any scale of its
    // own. The engine's device tells the ratio where a transform leaves it out.
    const double scale = std::sqrt(std::abs(painter.combinedTransform().determinant()));
    const QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : painter.device();
    const double ratio = std::max({1.0, std::isfinite(scale) ? scale : 1.0, device ? device->devicePixelRatioF() : 1.0});
    const QImage tinted = image(name, static_cast<int>(std::ceil(side * ratio)), color);
    if (tinted.isNull()) return;
    QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // On whole device pixels, or every edge of the drawing is smeared over two.
    const QTransform transform = painter.combinedTransform();
    if (transform.type() <= QTransform::TxScale && transform.isInvertible()) {
        const QPointF corner = transform.map(square.topLeft());
        square.moveTopLeft(transform.inverted().map(QPointF(std::round(corner.x()), std::round(corner.y()))));
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(square, tinted);
    painter.restore();
}

}  // namespace quendar::app::Symbols
