#pragma once
// The welcome card of the first start, shown over the dimmed main window before any scan: the
// icon, a title block, three points on what the application reads, keeps and estimates, and two
// buttons: "Start scanning" (Return), which completes the first run and starts the first scan,
// and "Quit QuendarMeter" (Ctrl+Q). Tab goes between the two; Return presses the one it is on.

#include <QString>
#include <QWidget>

#include <filesystem>
#include <string>

class QPushButton;

namespace quendar::app {

class AppModel;

class FirstRunSheet final : public QWidget {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 480;

    // `dataFolder` is how the second point names where the database lives.
    FirstRunSheet(AppModel& model, const QString& dataFolder, QWidget* parent = nullptr);

    // "your data folder (~/.local/share/QuendarMeter)", or the folder the environment moved the
    // database to, the home folder shown as "~".
    static QString dataFolderText(const std::filesystem::path& databaseFolder, const std::string& home);

    QPushButton* startButton() const { return start_; }
    QPushButton* quitButton() const { return quit_; }
    // The three points, each read as one: title, then detail.
    QList<QWidget*> points() const;

signals:
    void quitRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    AppModel& model_;
    QPushButton* start_;
    QPushButton* quit_;
};

}  // namespace quendar::app
