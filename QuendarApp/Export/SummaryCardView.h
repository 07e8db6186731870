#pragma once
// The one-page summary card: header with the product, range and filter; the estimated cost with
// its change; four count tiles; the daily cost chart; the model split beside the top projects; and
// a footer. Always 680 points wide, its height following the content. It exists to be rendered into
// the summary image, in the light or dark palette given to it; it keeps no state and has no controls.

#include <QWidget>

#include "Export/SummaryCardData.h"
#include "Style/ChartScene.h"

namespace quendar::app {

class SummaryCardView : public QWidget {
    Q_OBJECT

public:
    static constexpr int cardWidth = 680;
    static constexpr int chartHeight = 120;

    explicit SummaryCardView(SummaryCardData data, QWidget* parent = nullptr);

    const SummaryCardData& data() const { return data_; }
    // The card's height at its width, once laid out.
    int cardHeight() const;

    // The daily cost bars over the days at a size: quiet value axis in compact dollars, a bar per
    // day (rounded, accent gradient), about five day labels under them.
    static ChartScene dailyScene(const SummaryCardData& data, const QSizeF& size);

    // "Estimates at public API rates · computed on this computer".
    static QString footerNote();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* header();
    QWidget* hero();
    QWidget* statRow();
    QWidget* stat(const QString& title, const QString& value, std::optional<double> change);
    QWidget* dailyChart();
    QWidget* modelSplit();
    QWidget* topProjects();
    QWidget* footer();

    SummaryCardData data_;
};

}  // namespace quendar::app
