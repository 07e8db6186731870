#pragma once
// The Data tab of the settings window: the log folders the scanner reads (added and removed here),
// where the database lives with its size and last scan, scans, a backup, forgetting deleted log
// files, and the demo switch. Every read and change goes through the model's provider; the outcome
// of an action is one status line at the foot, never an alert. The tasks an action starts outlive
// the pane; a folder or price change is sent through the model's one queue of provider writes.

#include <QFuture>

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Data/CalendarDay.h"
#include "Data/ScanRecords.h"
#include "Settings/SettingsForm.h"

class QAbstractButton;
class QCheckBox;
class QFileDialog;
class QListView;
class QPushButton;

namespace quendar::app {

class AppModel;
class FolderListModel;
class FormSection;
class SymbolButton;
class TextLine;
class WrappingText;

class DataSettingsPane : public SettingsForm {
    Q_OBJECT

public:
    // The pieces of the desktop the pane asks; tests replace them.
    struct Desktop {
        // Folders chosen in a folder dialog whose button says "Add"; none when cancelled.
        std::function<std::vector<std::filesystem::path>(QWidget* parent)> chooseFolders;
        // The backup's file from a save dialog proposing the name; nothing when cancelled.
        std::function<std::optional<std::filesystem::path>(QWidget* parent, const QString& name)> chooseBackup;
        std::function<void(const std::filesystem::path& file)> reveal;
        std::function<std::string()> home;
        std::function<CalendarDay()> today;
    };
    static Desktop systemDesktop();
    // The folder dialog: the desktop-independent one, folders only, several at once, "Add".
    static QFileDialog* folderDialog(QWidget* parent);

    explicit DataSettingsPane(AppModel& model, QWidget* parent = nullptr, Desktop desktop = systemDesktop());
    ~DataSettingsPane() override;

    const std::optional<DataLocations>& locations() const { return locations_; }
    const std::optional<std::string>& message() const { return message_; }
    // The line under the last section that shows the message.
    QWidget* statusLine() const;
    // The latest action's task (folder save, scan, backup, clean-up, demo switch) and reload.
    QFuture<void> lastTask() const { return lastTask_; }

    // The pane's actions, as its controls call them.
    QFuture<void> reload();
    void addFolder();
    void removeSelected();
    void copyPath();
    void revealDatabase();
    void scan(bool full);
    void backUp();
    void cleanUp();
    void setDemoMode(bool on);

    QListView* folderList() const { return list_; }
    void selectFolder(const std::optional<std::filesystem::path>& folder);
    QString databasePathText() const;
    QString sizeText() const;
    QString lastScanText() const;
    SymbolButton* addButton() const { return add_; }
    SymbolButton* removeButton() const { return remove_; }
    SymbolButton* copyButton() const { return copy_; }
    QPushButton* revealButton() const { return reveal_; }
    QPushButton* scanButton() const { return scan_; }
    QPushButton* fullScanButton() const { return fullScan_; }
    QPushButton* backupButton() const { return backup_; }
    QPushButton* cleanUpButton() const { return cleanUp_; }
    QCheckBox* demoSwitch() const { return demo_; }
    QString databaseFooter() const;
    QString cleanUpFooter() const;
    QString demoFooter() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reloadIfShown();
    void save(std::vector<std::filesystem::path> folders);
    // The list an edit starts from: the one last sent while a save is under way, else the one shown.
    std::vector<std::filesystem::path> currentFolders() const;
    void setMessage(std::optional<std::string> message);
    void refresh();

    AppModel& model_;
    Desktop desktop_;
    std::optional<DataLocations> locations_;
    std::optional<std::filesystem::path> selectedFolder_;
    std::optional<std::string> message_;
    bool isCleaning_ = false;
    std::optional<std::vector<std::filesystem::path>> pendingFolders_;
    uint64_t folderSaves_ = 0;
    uint64_t reloads_ = 0;
    std::stop_source loading_;
    QFuture<void> lastTask_;

    FolderListModel* folders_;
    QListView* list_;
    SymbolButton* add_;
    SymbolButton* remove_;
    TextLine* path_;
    SymbolButton* copy_;
    QPushButton* reveal_;
    TextLine* size_;
    TextLine* lastScan_;
    QPushButton* scan_;
    QPushButton* fullScan_;
    QPushButton* backup_;
    FormSection* database_;
    QPushButton* cleanUp_;
    FormSection* housekeeping_;
    QCheckBox* demo_;
    FormSection* demoSection_;
    WrappingText* status_;
};

}  // namespace quendar::app
