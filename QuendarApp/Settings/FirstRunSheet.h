#pragma once
// The welcome card of the first start: the icon, a title block, three points on what the
// application reads, keeps and estimates, and two buttons: "Start scanning" (the default action),
// which completes the first run, and "Quit QuendarMeter".

#include <QWidget>

class QPushButton;

namespace quendar::app {

class AppModel;

class FirstRunSheet final : public QWidget {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 480;

    // `dataFolder`: where the database lives, as the second point names it.
    FirstRunSheet(AppModel& model, const QString& dataFolder, QWidget* parent = nullptr);

    // "your data folder (~/.local/share/QuendarMeter)", or the real folder when the environment
    // moves the database elsewhere.
    static QString dataFolderText(const QString& databaseFolder, const QString& home);

    QPushButton* startButton() const { return start_; }
    QPushButton* quitButton() const { return quit_; }

signals:
    void quitRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void styleButtons();

    AppModel& model_;
    QPushButton* start_;
    QPushButton* quit_;
};

}  // namespace quendar::app
