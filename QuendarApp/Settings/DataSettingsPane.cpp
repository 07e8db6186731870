/*
 * Builds a form over the log folders, the database, clean-up and demo mode, and keeps it in step
 * with the model. Data flows one way: reload() asks the provider for the locations in the
 * background, stores the answer in locations_, and refresh() repaints the controls from that and
 * from the model. Actions start a chain of futures, report through setMessage() and mostly end in
 * another reload. Those chains run in the model's context and hold the pane through a QPointer, so
 * they can finish after it is gone. Counters decide which of several overlapping reloads or folder
 * saves may still change the pane.
 */
#include "Settings/DataSettingsPane.h"

#include <QAbstractListModel>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Components/FileManager.h"
#include "Components/PlainControls.h"
#include "Components/SymbolButton.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Settings/DataPaneRules.h"
#include "Settings/ProviderWrites.h"
#include "Style/Palette.h"
#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/QtText.h"

namespace quendar::app {

namespace {

const char* const kMissingFolder = "This folder doesn't exist yet; it will be read once it does.";
const char* const kNotAFolder = "This is a file, not a folder; add the folder that holds the logs.";

QPushButton* plainButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(withoutMnemonics(title), parent);
    // Inside a dialog an auto-default button can be pressed by Enter, which would start a scan or
    // clean-up the user did not ask for.
    button->setAutoDefault(false);
    button->setFont(Typo::body());
    return button;
}

std::vector<std::filesystem::path> chooseFoldersInDialog(QWidget* parent) {
    // The dialog also has a Qt parent, but is deleted on return, so dialogs do not pile up under
    // the pane with each use. The chosen files are copied out before that.
    std::unique_ptr<QFileDialog> dialog(DataSettingsPane::folderDialog(parent));
    if (dialog->exec() != QDialog::Accepted) return {};
    std::vector<std::filesystem::path> chosen;
    for (const QString& folder : dialog->selectedFiles()) chosen.emplace_back(folder.toStdString());
    return chosen;
}

std::optional<std::filesystem::path> chooseBackupInDialog(QWidget* parent, const QString& name) {
    // The proposed name is joined to the home folder, so the dialog opens there with the name
    // filled in. A cancelled dialog gives an empty string, which becomes nullopt.
    const QString file = QFileDialog::getSaveFileName(parent, QStringLiteral("Back Up Database"),
                                                      QDir::home().filePath(name));
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
}

}  // namespace

// The log folders as rows: the path with "~", and whether it is a folder there, asked at each paint.
class FolderListModel final : public QAbstractListModel {
public:
    // The view is both the owner of the model and the widget whose colours the icons are resolved
    // against, so the pointer stays valid as long as the model is in use.
    explicit FolderListModel(QWidget* view) : QAbstractListModel(view), view_(view) {}

    // A model reset makes the view forget its current row without a currentChanged signal. The
    // caller has to choose the row again afterwards, as refresh() does.
    void setFolders(std::vector<std::filesystem::path> folders, std::string home) {
        beginResetModel();
        folders_ = std::move(folders);
        home_ = std::move(home);
        endResetModel();
    }
    const std::vector<std::filesystem::path>& folders() const { return folders_; }

    int rowCount(const QModelIndex& parent) const override {
        // A flat list: rows have no children, so a valid parent has to answer zero.
        return parent.isValid() ? 0 : static_cast<int>(folders_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount({})) return {};
        const std::filesystem::path& folder = folders_[static_cast<size_t>(index.row())];
        std::error_code error;
        // A file saved as a log folder (the tool takes any path) holds no logs to read.
        const bool isFolder = std::filesystem::is_directory(folder, error);
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
                return qtText(DataPaneRules::displayPath(folder.string(), home_));
            case Qt::DecorationRole:
                return symbolIcon(isFolder ? QStringLiteral("folder") : QStringLiteral("folder.badge.questionmark"), 16,
                                  Palette::secondaryText.resolve(view_));
            case Qt::ToolTipRole:
                if (isFolder) return {};
                // Reached only when the path is not a folder, so existing at all means it is
                // something else, and otherwise it is missing.
                return QString::fromUtf8(std::filesystem::exists(folder, error) ? kNotAFolder : kMissingFolder);
            default:
                return {};
        }
    }

private:
    QWidget* view_;
    std::vector<std::filesystem::path> folders_;
    std::string home_;
};

QFileDialog* DataSettingsPane::folderDialog(QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    // This has to come before the search for views below: only Qt's own dialog is made of widgets
    // whose selection mode can be changed.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
    // Several folders at once: the dialog's own views allow it once asked.
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return dialog;
}

DataSettingsPane::Desktop DataSettingsPane::systemDesktop() {
    Desktop desktop;
    desktop.chooseFolders = chooseFoldersInDialog;
    desktop.chooseBackup = chooseBackupInDialog;
    desktop.reveal = FileManager::reveal;
    desktop.home = [] { return QDir::homePath().toStdString(); };
    // The day is worked out at each call in the local time zone, so a pane left open past midnight
    // proposes the new date for a backup.
    desktop.today = [] { return CalendarDay::at(QDateTime::currentMSecsSinceEpoch(), zoneClock(TimeZoneChoice::local)); };
    return desktop;
}

// The sections are built in the order they appear. The signals from the model are connected and
// refresh() is called only at the end, because refresh() writes to nearly every control made here.
// lastTask_ starts as a finished future, so it can be waited on before any action has run.
DataSettingsPane::DataSettingsPane(AppModel& model, QWidget* parent, Desktop desktop)
    : SettingsForm(460, parent), model_(model), desktop_(std::move(desktop)), lastTask_(readyFuture()) {
    // Log folders.
    auto* folders = new FormSection(QStringLiteral("Log folders"), this);
    auto* folderBox = new QWidget(folders);
    auto* folderColumn = new QVBoxLayout(folderBox);
    folderColumn->setContentsMargins(0, 0, 0, 0);
    folderColumn->setSpacing(6);
    list_ = new QListView(folderBox);
    folders_ = new FolderListModel(list_);
    list_->setModel(folders_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMinimumHeight(72);
    list_->setMaximumHeight(120);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setFont(Typo::body());
    list_->setIconSize(QSize(16, 16));
    folderColumn->addWidget(list_);
    // setModel() gives the view a new selection model, so this connection has to follow it. The
    // path is copied rather than the row number, so the choice still means the same folder after
    // the rows change.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        selectedFolder_ = index.isValid() ? std::optional(folders_->folders()[static_cast<size_t>(index.row())])
                                          : std::nullopt;
        refresh();
    });
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    add_ = new SymbolButton(QStringLiteral("plus"), 12, {}, QStringLiteral("Add folder"), folderBox);
    connect(add_, &QAbstractButton::clicked, this, &DataSettingsPane::addFolder);
    remove_ = new SymbolButton(QStringLiteral("minus"), 12, {}, QStringLiteral("Remove folder"), folderBox);
    connect(remove_, &QAbstractButton::clicked, this, &DataSettingsPane::removeSelected);
    buttons->addWidget(add_);
    buttons->addWidget(remove_);
    buttons->addStretch(1);
    buttons->addWidget(new TextLine(QStringLiteral("QuendarMeter reads usage logs (.jsonl) inside these folders."),
                                    Typo::caption(), Ink(Palette::secondaryText), folderBox));
    folderColumn->addLayout(buttons);
    folders->addRow(folderBox);
    addSection(folders);

    // Database.
    database_ = new FormSection(QStringLiteral("Database"), this);
    auto* location = new QWidget(database_);
    auto* locationRow = new QHBoxLayout(location);
    locationRow->setContentsMargins(0, 0, 0, 0);
    locationRow->setSpacing(8);
    path_ = new TextLine({}, Typo::mono(), Ink(Palette::primaryText), location);
    path_->setElideMode(Qt::ElideMiddle);
    path_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    path_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    locationRow->addWidget(path_, 1);
    copy_ = new SymbolButton(QStringLiteral("doc.on.doc"), 13, QStringLiteral("Copy the database path"),
                             QStringLiteral("Copy database path"), location);
    connect(copy_, &QAbstractButton::clicked, this, &DataSettingsPane::copyPath);
    locationRow->addWidget(copy_);
    reveal_ = plainButton(QStringLiteral("Show in File Manager"), location);
    connect(reveal_, &QPushButton::clicked, this, &DataSettingsPane::revealDatabase);
    locationRow->addWidget(reveal_);
    database_->addLabeledRow(QStringLiteral("Location"), location, true);
    size_ = new TextLine({}, Typo::body(), Ink(Palette::secondaryText), database_);
    size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    database_->addLabeledRow(QStringLiteral("Size"), size_, true);
    lastScan_ = new TextLine({}, Typo::body(), Ink(Palette::secondaryText), database_);
    lastScan_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lastScan_->setElideMode(Qt::ElideRight);
    database_->addLabeledRow(QStringLiteral("Last scan"), lastScan_, true);
    auto* actions = new QWidget(database_);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    scan_ = plainButton(QStringLiteral("Scan now"), actions);
    connect(scan_, &QPushButton::clicked, this, [this] { scan(false); });
    fullScan_ = plainButton(QStringLiteral("Full rescan"), actions);
    connect(fullScan_, &QPushButton::clicked, this, [this] { scan(true); });
    backup_ = plainButton(QStringLiteral("Back up database\u2026"), actions);
    connect(backup_, &QPushButton::clicked, this, &DataSettingsPane::backUp);
    actionRow->addWidget(scan_);
    actionRow->addWidget(fullScan_);
    actionRow->addStretch(1);
    actionRow->addWidget(backup_);
    database_->addRow(actions);
    addSection(database_);

    // Clean up.
    housekeeping_ = new FormSection(QStringLiteral("Clean up"), this);
    auto* cleanRow = new QWidget(housekeeping_);
    auto* cleanLine = new QHBoxLayout(cleanRow);
    cleanLine->setContentsMargins(0, 0, 0, 0);
    cleanLine->addWidget(new TextLine(QStringLiteral("Forget log files that were deleted or moved."), Typo::body(),
                                      Ink(Palette::primaryText), cleanRow));
    cleanLine->addStretch(1);
    cleanUp_ = plainButton(QStringLiteral("Clean up missing files\u2026"), cleanRow);
    connect(cleanUp_, &QPushButton::clicked, this, &DataSettingsPane::cleanUp);
    cleanLine->addWidget(cleanUp_);
    housekeeping_->addRow(cleanRow);
    addSection(housekeeping_);

    // Demo.
    demoSection_ = new FormSection({}, this);
    demo_ = formSwitch(QStringLiteral("Demo mode"), demoSection_);
    // clicked fires for the user's click only. refresh() calls setChecked(), and with toggled that
    // would start another mode change each time the switch is brought in line with the model.
    connect(demo_, &QCheckBox::clicked, this, [this](bool on) { setDemoMode(on); });
    demoSection_->addLabeledRow(QStringLiteral("Demo mode"), demo_);
    addSection(demoSection_);

    status_ = new WrappingText({}, Typo::caption(), Ink(Palette::secondaryText), this);
    status_->hide();
    addTrailing(status_);

    // The first call updates the switch, buttons and footers at once; the second replaces the
    // locations, which still come from the provider used before the change.
    connect(&model_, &AppModel::isDemoChanged, this, [this] {
        refresh();
        reload();
    });
    // Scans started elsewhere (the toolbar, the folder watcher, the tool) move the last scan and the
    // size as much as the pane's own do; the tool may have saved other folders. Read again while
    // shown, and at each showing.
    connect(&model_, &AppModel::scanChanged, this, [this] {
        refresh();
        // While a scan runs only the buttons change. The size and last scan are read once it has
        // stopped.
        if (!model_.scan().isRunning()) reloadIfShown();
    });
    connect(&model_, &AppModel::dataVersionChanged, this, &DataSettingsPane::reloadIfShown);
    // The rows show their placeholders at once, and the first answer fills them in later.
    refresh();
    reload();
}

void DataSettingsPane::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    // Shown again (not back from the task bar), the pane starts as a new one would: no status line
    // and no folder chosen from an earlier showing; the rows are read again.
    if (!event->spontaneous()) {
        setMessage(std::nullopt);
        selectFolder(std::nullopt);
    }
    // This also runs when the window comes back from the task bar; in that case the message and
    // the chosen folder are kept and only the data is read again.
    reload();
}

void DataSettingsPane::reloadIfShown() {
    // A hidden pane can skip the read because showEvent() makes one at the next showing.
    if (isVisible()) reload();
}

DataSettingsPane::~DataSettingsPane() {
    // Only reloads carry this token. Backups, clean-ups and folder saves are started without it,
    // so closing the pane does not ask them to stop.
    loading_.request_stop();
    endWaitsOf(this);
}

QWidget* DataSettingsPane::statusLine() const { return status_; }

void DataSettingsPane::setMessage(std::optional<std::string> message) {
    message_ = std::move(message);
    status_->setText(message_ ? qtText(*message_) : QString());
    status_->setVisible(message_.has_value());
    // The line sits under the last section, below the fold of a short window: an outcome the user
    // cannot see is no answer to the button they pressed. Scrolled to once the layout holds it.
    if (message_) QTimer::singleShot(0, this, [this] {
        // Checked again because the message may have been cleared between the request and this
        // turn of the event loop. With the pane as the timer's context, nothing runs once the pane
        // is destroyed.
        if (status_->isVisible()) ensureWidgetVisible(status_);
    });
}

QFuture<void> DataSettingsPane::reload() {
    const std::shared_ptr<DashboardProviding> provider = model_.provider();
    // Each reload takes the next number, and only the answer with the latest one is used. If
    // reload 4 asks the old provider and reload 5 the new one after a demo switch, the answer to 4
    // is dropped even when it arrives last. The future of reload 4 still finishes, so chains
    // waiting on it go on.
    const uint64_t reload = ++reloads_;
    return ask(this, loading_.get_token(), {},
               [provider](std::stop_token stop) { return provider->dataLocations(stop); })
        .then(this, [this, reload](Answer<DataLocations> answer) {
            if (reload != reloads_) return;  // a later reload answers for the provider in use now
            // A failed read keeps the locations already shown and only reports the error. An
            // answer with neither value nor error changes nothing.
            if (answer.value) {
                locations_ = std::move(*answer.value);
                refresh();
            } else if (answer.error) {
                setMessage("Couldn't read data settings: " + failureMessage(answer.error));
            }
        });
}

std::vector<std::filesystem::path> DataSettingsPane::currentFolders() const {
    // With [a] shown, adding b makes [a, b] pending. Adding c before that save is through gives
    // [a, b, c]; starting from the shown list would give [a, c] and lose b. An empty pending list
    // counts too, since it means that the last folder was removed.
    if (pendingFolders_) return *pendingFolders_;
    return locations_ ? locations_->logFolders : std::vector<std::filesystem::path>{};
}

void DataSettingsPane::addFolder() {
    const std::vector<std::filesystem::path> chosen = desktop_.chooseFolders(this);
    if (chosen.empty()) return;
    // The current list is read after the dialog has closed, so a save or reload that finished
    // while it was open is taken into account.
    save(DataPaneRules::adding(currentFolders(), chosen));
}

void DataSettingsPane::removeSelected() {
    if (!selectedFolder_) return;
    // The removal is computed before the selection is cleared, as it needs the chosen path. The
    // row itself stays in the list until the save has gone through and a reload brings the new
    // folders.
    save(DataPaneRules::removing(currentFolders(), *selectedFolder_));
    selectFolder(std::nullopt);
}

// Selects by path, not by row. nullopt and a folder that is not in the list both clear the
// selection.
void DataSettingsPane::selectFolder(const std::optional<std::filesystem::path>& folder) {
    const std::vector<std::filesystem::path>& shown = folders_->folders();
    const auto found = folder ? std::find(shown.begin(), shown.end(), *folder) : shown.end();
    if (found == shown.end()) {
        list_->selectionModel()->clear();
        // Reset by hand because clear() sends no currentChanged when there was no current row,
        // which is the case just after a model reset. The old path would otherwise stay chosen and
        // keep the remove button enabled.
        selectedFolder_.reset();
        refresh();
        return;
    }
    // The currentChanged handler does the rest: it stores the path in selectedFolder_ and calls
    // refresh().
    list_->setCurrentIndex(folders_->index(static_cast<int>(found - shown.begin())));
}

// Sends the whole list to the provider, then restarts the watcher, refreshes the reference data
// and requests a scan, each step waiting for the one before. unwrap() is what makes them wait:
// without it the next step would run as soon as the inner future was created. Whatever the
// outcome, the last step reloads if this is still the latest save.
void DataSettingsPane::save(std::vector<std::filesystem::path> folders) {
    // Edits made before this save is through start from this list, not from the one still shown.
    pendingFolders_ = folders;
    const uint64_t save = ++folderSaves_;
    QPointer<DataSettingsPane> self(this);
    AppModel* model = &model_;
    const std::shared_ptr<DashboardProviding> provider = model_.provider();
    QFuture<void> saved =
        ProviderWrites::of(model_)
            .send([provider, folders](std::stop_token stop) { provider->updateLogFolders(folders, stop); })
            .then(model, [self, model](Answer<std::monostate> answer) -> QFuture<void> {
                // A failed write skips the watcher and the scan but still reaches the last step,
                // so the pending list is dropped and the next edit starts from the folders the
                // reload found.
                if (answer.error) {
                    if (self) self->setMessage("Couldn't update folders: " + failureMessage(answer.error));
                    return readyFuture();
                }
                if (!answer.succeeded()) return readyFuture();
                return model->startWatching()
                    .then(model, [model] { return model->refreshReferenceData(); })
                    .unwrap()
                    .then(model, [model] { return model->requestScan(false); })
                    .unwrap()
                    .then(model, [self] {
                        if (self) self->setMessage(std::nullopt);
                    });
            })
            .unwrap()
            .then(model, [self, model, save]() -> QFuture<void> {
                // A later save reloads after its own write; an earlier one reloading after it would
                // overtake that reload and show its list late.
                if (!self || save != self->folderSaves_) return readyFuture();
                // The pending list is kept until the reload is done; dropped earlier, an edit made
                // in between would start from the old list on screen. The number is compared again
                // because another save may begin during the reload, and its pending list must not
                // be erased by this one.
                return self->reload().then(model, [self, save] {
                    if (self && save == self->folderSaves_) self->pendingFolders_.reset();
                });
            })
            .unwrap();
    lastTask_ = saved;
}

void DataSettingsPane::copyPath() {
    if (!locations_) return;
    QGuiApplication::clipboard()->setText(databasePathText());
    model_.setNotice(std::string("Copied"));
    setMessage(std::string("Database path copied."));
}

void DataSettingsPane::revealDatabase() {
    // Checked here as well as through the disabled button, because the method can be called
    // directly.
    if (!locations_ || model_.isDemo()) return;
    desktop_.reveal(DataPaneRules::revealTarget(locations_->databaseURL));
}

void DataSettingsPane::scan(bool full) {
    QPointer<DataSettingsPane> self(this);
    // The task ends only after the reload, so whoever waits on lastTask() finds the new size and
    // scan time already in place. If the pane has been closed, the scan still completes and the
    // reload is left out.
    lastTask_ = model_.requestScan(full)
                    .then(&model_, [self]() -> QFuture<void> { return self ? self->reload() : readyFuture(); })
                    .unwrap();
}

void DataSettingsPane::backUp() {
    if (model_.isDemo()) return;
    const QString name = qtText(DataPaneRules::backupFileName(desktop_.today()));
    const std::optional<std::filesystem::path> destination = desktop_.chooseBackup(this, name);
    // A cancelled dialog leaves the status line and lastTask_ as they were.
    if (!destination) return;
    QPointer<DataSettingsPane> self(this);
    const std::shared_ptr<DashboardProviding> provider = model_.provider();
    lastTask_ = ask(&model_, {}, {},
                    [provider, destination](std::stop_token stop) { provider->backupDatabase(*destination, stop); })
                    .then(&model_, [self, destination](Answer<std::monostate> answer) {
                        if (!self) return;
                        if (answer.succeeded()) {
                            self->setMessage("Backed up to " + destination->filename().string() + ".");
                        } else if (answer.error) {
                            self->setMessage("Backup failed: " + failureMessage(answer.error));
                        }
                    });
}

void DataSettingsPane::cleanUp() {
    if (model_.isDemo() || isCleaning_) return;
    // Set before refresh() so that the button is disabled at once, and tested above so that a
    // second call while the first is running does nothing.
    isCleaning_ = true;
    refresh();
    QPointer<DataSettingsPane> self(this);
    const std::shared_ptr<DashboardProviding> provider = model_.provider();
    lastTask_ = ask(&model_, {}, {}, [provider](std::stop_token stop) { return provider->cleanUpMissingFiles(stop); })
                    .then(&model_, [self](Answer<int64_t> answer) -> QFuture<void> {
                        if (!self) return readyFuture();
                        // This asks whether there is a count, not whether it is above zero: a
                        // clean-up that removed 0 entries is a success with its own text.
                        if (answer.value) {
                            self->setMessage(CleanupText::result(*answer.value));
                        } else if (answer.error) {
                            self->setMessage("Clean-up failed: " + failureMessage(answer.error));
                        }
                        // Cleared on success, on failure and when there is neither value nor
                        // error; otherwise the button would stay disabled for the life of the
                        // pane.
                        self->isCleaning_ = false;
                        self->refresh();
                        return self->reload();
                    })
                    .unwrap();
}

void DataSettingsPane::setDemoMode(bool on) {
    QPointer<DataSettingsPane> self(this);
    lastTask_ = model_.setDemoMode(on)
                    .then(&model_, [self]() -> QFuture<void> {
                        if (!self) return readyFuture();
                        self->refresh();  // the switch shows the model's mode, also when it could not change
                        return self->reload();
                    })
                    .unwrap();
    // The click has already flipped the switch. This sets it to the mode the model reports now,
    // and the chain above does so again when the change has ended.
    refresh();
}

QString DataSettingsPane::databasePathText() const { return path_->text(); }
QString DataSettingsPane::sizeText() const { return size_->text(); }
QString DataSettingsPane::lastScanText() const { return lastScan_->text(); }
QString DataSettingsPane::databaseFooter() const { return database_->footer(); }
QString DataSettingsPane::cleanUpFooter() const { return housekeeping_->footer(); }
QString DataSettingsPane::demoFooter() const { return demoSection_->footer(); }

// Repaints from locations_, selectedFolder_, isCleaning_ and the model without asking the provider
// for anything, so it can be called after any change of state. Until the first answer arrives, the
// path and size show the no-value text and the last scan reads "Not yet".
void DataSettingsPane::refresh() {
    const bool demo = model_.isDemo();
    const bool running = model_.scan().isRunning();
    const std::string home = desktop_.home();
    const std::vector<std::filesystem::path> shown =
        locations_ ? locations_->logFolders : std::vector<std::filesystem::path>{};
    // The rows are replaced only when they differ, which keeps the selection and also ends the
    // recursion: selectFolder() calls refresh() again, and by then the lists are equal.
    if (folders_->folders() != shown) {
        // A copy is needed because selectFolder() takes a reference and may reset selectedFolder_
        // itself. With b chosen in [a, b] and a new list [b, c], b is selected again at row 0; if
        // b is gone, the selection is cleared.
        const std::optional<std::filesystem::path> selected = selectedFolder_;
        folders_->setFolders(shown, home);
        selectFolder(selected);
    }
    const QString path =
        locations_ ? qtText(DataPaneRules::displayPath(locations_->databaseURL.string(), home)) : qtText(std::string(Fmt::noValue));
    path_->setText(path);
    setPlainToolTip(path_, path);
    size_->setText(locations_ ? qtText(DataPaneRules::sizeText(locations_->databaseBytes)) : qtText(std::string(Fmt::noValue)));
    lastScan_->setText(qtText(DataPaneRules::lastScanText(locations_ ? locations_->lastScan : std::nullopt)));

    // Has to follow the list update above, which may have just cleared the selection.
    remove_->setEnabled(selectedFolder_.has_value());
    copy_->setEnabled(locations_.has_value());
    reveal_->setEnabled(locations_.has_value() && !demo);
    scan_->setEnabled(!running);
    fullScan_->setEnabled(!running);
    backup_->setEnabled(!demo);
    cleanUp_->setEnabled(!demo && !isCleaning_);
    demo_->setChecked(demo);

    database_->setFooter(demo ? QStringLiteral("Backups are off in demo mode: the sample data isn't stored in a "
                                               "database. Turn demo mode off to back up your own usage.")
                              : QString());
    housekeeping_->setFooter(demo ? QStringLiteral("Demo data tracks no log files, so there is nothing to clean up.")
                                  : QStringLiteral("Removes only the tracking entries of missing log files. Usage "
                                                   "history is kept."));
    demoSection_->setFooter(demo ? QStringLiteral("QuendarMeter is showing generated sample data so you can explore "
                                                  "every screen. Your own usage is untouched.")
                                 : QStringLiteral("Show generated sample data instead of your own usage."));
}

}  // namespace quendar::app
