#pragma once

// A row of widgets that stacks them in a column, leading edges aligned, when the row is narrower
// than they want side by side: a narrow window wraps figures instead of cutting them.

#include <QBoxLayout>
#include <QWidget>

namespace quendar::app {

class FitRow final : public QWidget {
public:
    explicit FitRow(int spacing, QWidget* parent = nullptr);

    QBoxLayout* box() const { return box_; }
    bool isStacked() const { return box_->direction() == QBoxLayout::TopToBottom; }

    // As narrow as its widest child: the row stacks rather than asking for more.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int widthWanted() const;
    void fit(int width);

    QBoxLayout* box_;
};

}  // namespace quendar::app
