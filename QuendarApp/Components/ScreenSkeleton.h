#pragma once
// The placeholder a screen shows while it waits for its first data: grey bones laid out like the
// screen's cards, with a sheen sweeping across (none when motion is reduced). The layout is a pure
// function of the screen and the width; the widget paints it.

#include "Style/Palette.h"

#include <QRectF>
#include <QWidget>

#include <memory>
#include <vector>

class QVariantAnimation;

namespace quendar::app {

struct SkeletonBlock {
    enum class Kind { tiles, list, table, plainTable, pair, triple, chart, heatmap, donut, figure, summary, caption };

    Kind kind = Kind::caption;
    int count = 0;                       // tiles, list, table, plainTable
    std::vector<SkeletonBlock> children;  // pair, triple

    static SkeletonBlock of(Kind kind, int count = 0) { return SkeletonBlock{kind, count, {}}; }
    static SkeletonBlock pair(SkeletonBlock a, SkeletonBlock b) { return {Kind::pair, 0, {std::move(a), std::move(b)}}; }
    static SkeletonBlock triple(SkeletonBlock a, SkeletonBlock b, SkeletonBlock c) {
        return {Kind::triple, 0, {std::move(a), std::move(b), std::move(c)}};
    }

    friend bool operator==(const SkeletonBlock&, const SkeletonBlock&) = default;
};

// One drawn piece of a skeleton.
struct SkeletonShape {
    enum class Kind { card, bone, cell, ring, hairline };

    Kind kind = Kind::bone;
    QRectF rect;
    double radius = 0;
};

struct SkeletonLayout {
    std::vector<SkeletonShape> shapes;
    double height = 0;
};

class ScreenSkeleton : public QWidget {
    Q_OBJECT

public:
    static constexpr double barProfile[24] = {0.35, 0.5,  0.42, 0.66, 0.58, 0.8, 0.62, 0.45, 0.7,  0.52, 0.38, 0.6,
                                              0.74, 0.55, 0.48, 0.68, 0.84, 0.6, 0.44, 0.57, 0.72, 0.5,  0.4,  0.63};
    static constexpr double rowWidths[6] = {0.92, 0.78, 0.86, 0.7, 0.82, 0.74};

    // `screen` is the screen's raw value ("overview", "activity", …).
    explicit ScreenSkeleton(const QString& screen, QWidget* parent = nullptr);
    ~ScreenSkeleton() override;

    // The blocks of a screen, top to bottom; an unknown name gets the overview's.
    static std::vector<SkeletonBlock> blocks(const QString& screen);
    static SkeletonLayout layout(const std::vector<SkeletonBlock>& blocks, double width);
    // "Loading " and the screen's title in lower case.
    static QString accessibilityLabel(const QString& screen);

    double phase() const { return phase_; }
    bool isShimmering() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startSheen();
    void stopSheen();
    // The part of the skeleton the sheen's band covers at `phase`.
    QRectF bandAt(double phase) const;

    QString screen_;
    std::vector<SkeletonBlock> blocks_;
    std::vector<SkeletonShape> shapes_;  // the layout at cachedWidth_
    int cachedWidth_ = -1;
    double phase_ = -1.0;
    QVariantAnimation* sheen_ = nullptr;
};

}  // namespace quendar::app
