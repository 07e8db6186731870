#pragma once
// A small indeterminate progress indicator: an accent arc that turns (still when motion is reduced).

#include <QWidget>

class QVariantAnimation;

namespace quendar::app {

class ProgressSpinner : public QWidget {
    Q_OBJECT

public:
    explicit ProgressSpinner(int side = 16, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int side_;
    double angle_ = 0;
    QVariantAnimation* turning_ = nullptr;
};

}  // namespace quendar::app
