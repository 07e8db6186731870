#pragma once
// Shows the first of its candidate views whose ideal width fits the width it is given, falling
// back to the last one: a narrow place gets the short form of a text.

#include <QWidget>

#include <vector>

namespace quendar::app {

class FittingChoice : public QWidget {
    Q_OBJECT

public:
    explicit FittingChoice(QWidget* parent = nullptr);

    // Candidates in order of preference; the choice owns them.
    void addCandidate(QWidget* candidate);
    // The candidate shown at a width.
    int chosenIndex(int width) const;
    int shownIndex() const { return shown_; }
    // After a candidate's content changed: chooses again, and asks for a new layout only when the
    // choice's own size hints moved.
    void refit();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void choose();

    std::vector<QWidget*> candidates_;
    int shown_ = -1;
    QSize hint_;
    QSize smallest_;
};

}  // namespace quendar::app
