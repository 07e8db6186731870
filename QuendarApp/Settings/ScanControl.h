#pragma once
// The toolbar's scan control: the state of the current or last scan (a progress ring and
// "Scanning 42%", the last scan's summary with its time, or "Scan failed") beside "Scan now",
// which asks the model for an incremental scan and is disabled while one runs.

#include <QWidget>

class QToolButton;

namespace quendar::app {

class AppModel;
class TextLine;

// A small determinate progress ring: the track and an accent arc for the fraction (0 to 1).
class ScanRing : public QWidget {
    Q_OBJECT

public:
    explicit ScanRing(QWidget* parent = nullptr);
    void setFraction(double fraction);
    double fraction() const { return fraction_; }
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_ = 0;
};

class ScanControl : public QWidget {
    Q_OBJECT

public:
    // The most room the status takes: "12345 new files, 1,234,567 turns · Updated 12:34:56 PM".
    static constexpr int widestStatusRoom = 340;

    explicit ScanControl(AppModel& model, QWidget* parent = nullptr);

    QToolButton* scanButton() const { return button_; }
    // The status as shown ("" while idle), and its help text.
    QString statusText() const;
    QString statusHelp() const;
    ScanRing* ring() const { return ring_; }

private:
    void refresh();

    AppModel& model_;
    QWidget* statusRoom_;
    QWidget* running_;
    ScanRing* ring_;
    TextLine* runningText_;
    TextLine* finished_;
    QWidget* failed_;
    TextLine* failedText_;
    QToolButton* button_;
};

}  // namespace quendar::app
