#pragma once
// Turns one view into one PNG file for the snapshot mode: the view becomes a top-level window of
// the given size in points, nearly transparent and deaf to the pointer, placed away from it; after
// two fixed waits (time for layout and for loads the view starts itself) it is rendered at two
// pixels per point and written as <name>.png into the output folder. There is no window-manager
// frame to draw: a capture "with chrome" is the application's own toolbar and sidebar, which the
// main window paints itself.

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "Style/Palette.h"

namespace quendar::app {

class SnapshotCapture {
public:
    // Rendering or encoding gave no PNG.
    class CaptureError : public std::runtime_error {
    public:
        explicit CaptureError(const QString& name)
            : std::runtime_error(("Could not encode " + name + " as PNG.").toStdString()) {}
    };

    // The file could not be written.
    class WriteError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct Waits {
        std::chrono::milliseconds beforeLayout {700};
        std::chrono::milliseconds afterLayout {700};
    };

    SnapshotCapture(Appearance appearance, std::filesystem::path directory);
    SnapshotCapture(Appearance appearance, std::filesystem::path directory, Waits waits);

    Appearance appearance() const { return appearance_; }
    const std::filesystem::path& directory() const { return directory_; }

    // Captures the view (taken over and deleted afterwards) at `size` points into <name>.png,
    // replacing a file of that name. `chrome` false makes the window frameless. Waits in a local
    // event loop. Throws CaptureError or WriteError; no file is written then.
    void window(std::unique_ptr<QWidget> view, QSize size, const QString& name, bool chrome) const;

    // Writes PNG bytes as <name>.png in the folder, atomically. Throws WriteError.
    void write(const QByteArray& png, const QString& name) const;

    // The view as laid out now, `size` points at two pixels per point, over its window colour, with
    // 144 dpi recorded so viewers show it at its size in points.
    static QImage render(QWidget& view, QSize size);
    // The image as PNG bytes; empty when it cannot be encoded.
    static QByteArray encodePng(const QImage& image);
    // Where a window of `size` goes so the pointer is not over it: 40 points right of the pointer
    // when its first half fits before the screen's right edge, else 40 points left of it; at the
    // screen's top.
    static QPoint originAwayFromPointer(QPoint pointer, const QRect& screen, QSize size);

private:
    Appearance appearance_;
    std::filesystem::path directory_;
    Waits waits_;
};

}  // namespace quendar::app
