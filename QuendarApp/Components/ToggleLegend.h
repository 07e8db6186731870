#pragma once
// Legends whose entries hide and show a chart's series. `LegendToggle` is one entry (a focusable
// button: a swatch, filled when shown and outlined when hidden, and the struck-through label when
// hidden); `ToggleLegend` is the row of them for one chart key, reading and writing the chart's
// `SeriesVisibility` through the binding its owner gives (the app model's legend state). The
// entries wrap onto as many rows as the width needs, so every name stays readable.

#include "Style/ChartScales.h"
#include "Style/Palette.h"
#include "Support/SeriesVisibility.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

namespace quendar::app {

struct LegendEntry {
    QString key;
    QString label;
    Ink color;

    friend bool operator==(const LegendEntry&, const LegendEntry&) = default;
};

// How a legend reaches the stored visibility of its chart.
struct SeriesVisibilityBinding {
    std::function<SeriesVisibility()> read;
    std::function<void(const SeriesVisibility&)> write;
};

class LegendToggle : public QAbstractButton {
    Q_OBJECT

public:
    // Room left and right of the swatch and label, where the focus ring is drawn clear of both.
    static constexpr int ringInset = 3;

    LegendToggle(const LegendEntry& entry, bool isOn, QWidget* parent = nullptr);

    const LegendEntry& entry() const { return entry_; }
    bool isOn() const { return isOn_; }
    void setOn(bool isOn);
    // "Hide <label> from the chart" or "Show <label> in the chart".
    static QString helpText(const QString& label, bool isOn);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Pressing changes nothing by itself: the owner decides what the new state is.
    void nextCheckState() override {}

private:
    LegendEntry entry_;
    bool isOn_;
};

using ChartMath::FlowPlace;

class ToggleLegend : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 12;
    static constexpr int rowSpacing = 6;

    ToggleLegend(const QString& chart, const std::vector<LegendEntry>& entries, SeriesVisibilityBinding binding,
                 QWidget* parent = nullptr);

    QString chart() const { return chart_; }
    void setEntries(const std::vector<LegendEntry>& entries);
    // Reads the stored visibility again (call when the model's legend state changed).
    void refresh();
    const std::vector<LegendToggle*>& toggles() const { return toggles_; }

    // Whether an entry shows as on: its key is not recorded hidden. When every offered key is
    // recorded hidden all entries show off while the chart draws every series; a press on one then
    // shows that one alone.
    static bool isShown(const SeriesVisibility& stored, const QString& key);
    // The press of one entry: the key toggled among the offered keys.
    static SeriesVisibility pressed(const SeriesVisibility& stored, const QString& key, const QStringList& offered);
    static SeriesVisibility pressed(const SeriesVisibility& stored, const QString& key, const std::vector<LegendEntry>& entries);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void press(const QString& key);
    void place();
    std::vector<FlowPlace> places(int width) const;

    QString chart_;
    std::vector<LegendEntry> entries_;
    SeriesVisibilityBinding binding_;
    std::vector<LegendToggle*> toggles_;
};

}  // namespace quendar::app
