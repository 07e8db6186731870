/*
 * Lays out the sections of the general settings pane and keeps them in step with where each
 * setting lives. Appearance and menu-bar choice are in the user defaults, the time zone is in the
 * model's filter, and the login state comes from the login item, with launchAtLogin_ and
 * loginError_ holding the last outcome. A user's action goes to a set, choose or copy method,
 * which writes to that place, and refresh() derives texts and visibility. readStoredChoices() has
 * to run before refresh(), which decides on the hidden-icon note from the row of the menu-bar
 * picker.
 */
#include "Settings/GeneralSettingsPane.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Settings/GeneralPaneRules.h"
#include "Style/Palette.h"
#include "Style/Typography.h"
#include "Support/QtText.h"
#include "Support/UserDefaults.h"

namespace quendar::app {

namespace {

const char* const kLocationWarning =
    "QuendarMeter isn't running from an installed location (/usr, /opt or ~/.local). Move it there first; "
    "otherwise this stops working when the app is moved or deleted.";

// Fixed texts with `code` spans shown in the monospaced font, at the text's own size. (Rich text's
// <code> takes a stand-in font whose taller lines spaced the paragraph unevenly.)
QString withCode(const QString& text) {
    // Splitting at the backticks makes plain and code parts alternate: "Run `x` now" gives "Run ",
    // "x" and " now". Empty parts have to be kept, because a text that starts with a code span
    // relies on an empty first part to stay in step.
    const QString code = QStringLiteral("<span style=\"font-family:'%1'\">%2</span>");
    QString html;
    bool inCode = false;
    for (const QString& part : text.split(QLatin1Char('`'))) {
        // Each part is escaped, so a "<" in a text stays a character. Both values go into one
        // arg() call, which fills the places in a single pass; a "%1" inside a value is then not
        // replaced.
        html += inCode ? code.arg(Typo::mono().family(), part.toHtmlEscaped()) : part.toHtmlEscaped();
        inCode = !inCode;
    }
    return html;
}

WrappingText* codeText(const QString& text, QWidget* parent) {
    auto* label = new WrappingText({}, Typo::caption(), Ink(Palette::secondaryText), parent);
    // The format is set outright, since a text without a code span has no tag to be recognised as
    // rich text by.
    label->setTextFormat(Qt::RichText);
    label->setText(withCode(text));
    return label;
}

// Made once for the login section and once for the tool section; refresh() shows or hides both
// together.
QWidget* locationWarning(QWidget* parent) {
    auto* warning = new QWidget(parent);
    auto* row = new QHBoxLayout(warning);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle"), 12, Ink(Palette::secondaryText), warning),
                   0, Qt::AlignTop);
    auto* text = new WrappingText(QString::fromUtf8(kLocationWarning), Typo::caption(), Ink(Palette::secondaryText), warning);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(text, 1);
    warning->setAccessibleName(QString::fromUtf8(kLocationWarning));
    return warning;
}

QComboBox* picker(const QString& label, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setAccessibleName(label);
    combo->setFont(Typo::body());
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

}  // namespace

// The values follow the order of the fields in Environment, so a field added in the middle shifts
// the ones after it. The empty braces are applyAppearance: a caller who wants a new appearance to
// show at once has to set it.
GeneralSettingsPane::Environment GeneralSettingsPane::systemEnvironment() {
    return Environment{QCoreApplication::applicationFilePath().toStdString(), QDir::homePath().toStdString(),
                       LoginItem::forThisApplication(), &UserDefaults::standard(), {},
                       core::TimeZone::system().identifier()};
}

GeneralSettingsPane::GeneralSettingsPane(AppModel& model, QWidget* parent, Environment environment)
    : SettingsForm(380, parent), model_(model), environment_(std::move(environment)) {
    // An environment may leave the defaults null; from here on the pointer is used without a test.
    if (!environment_.defaults) environment_.defaults = &UserDefaults::standard();
    launchAtLogin_ = environment_.loginItem.status() == LoginItem::Status::enabled;

    // Login.
    auto* login = new FormSection({}, this);
    auto* loginBox = new QWidget(login);
    auto* loginColumn = new QVBoxLayout(loginBox);
    loginColumn->setContentsMargins(0, 0, 0, 0);
    loginColumn->setSpacing(6);
    // The connection below uses clicked, which setChecked() does not emit, so refresh() can set
    // the switch without changing the login item again.
    login_ = formSwitch(QStringLiteral("Open at login"), loginBox);
    // The switch asks; it shows what the login item really is afterwards.
    connect(login_, &QCheckBox::clicked, this, [this](bool on) { setLaunchAtLogin(on); });
    loginColumn->addLayout(switchLine(QStringLiteral("Open at login"), login_));
    loginWarning_ = locationWarning(loginBox);
    loginColumn->addWidget(loginWarning_);
    loginNote_ = new WrappingText({}, Typo::caption(), Ink(Palette::secondaryText), loginBox);
    loginColumn->addWidget(loginNote_);
    login->addRow(loginBox);
    login->setFooter(QStringLiteral("QuendarMeter starts quietly in the menu bar and keeps today's cost up to date."));
    addSection(login);

    // Display.
    auto* display = new FormSection({}, this);
    appearance_ = picker(QStringLiteral("Appearance"), display);
    // Rows are added in table order, which makes a row number also an index into the table;
    // chooseAppearance() and readStoredChoices() depend on it.
    for (const auto& [raw, label] : GeneralChoices::appearances()) appearance_->addItem(QString::fromUtf8(label));
    // activated comes only from a user's choice, not from setCurrentIndex(), so loading the stored
    // values does not write them back.
    connect(appearance_, &QComboBox::activated, this, &GeneralSettingsPane::chooseAppearance);
    display->addLabeledRow(QStringLiteral("Appearance"), appearance_);
    menuBar_ = picker(QStringLiteral("Show in menu bar"), display);
    for (const auto& [raw, label] : GeneralChoices::menuBarDisplays()) menuBar_->addItem(QString::fromUtf8(label));
    connect(menuBar_, &QComboBox::activated, this, &GeneralSettingsPane::chooseMenuBarDisplay);
    display->addLabeledRow(QStringLiteral("Show in menu bar"), menuBar_);
    hiddenNote_ = new WrappingText(QStringLiteral("QuendarMeter keeps running, scanning and sending budget alerts. "
                                                  "Open it from the application menu or an installed location "
                                                  "(/usr, /opt or ~/.local)."),
                                   Typo::caption(), Ink(Palette::secondaryText), display);
    display->addRow(hiddenNote_);
    addSection(display);

    // Command-line tool.
    auto* tool = new FormSection(QStringLiteral("Command-line tool"), this);
    auto* toolBox = new QWidget(tool);
    auto* toolColumn = new QVBoxLayout(toolBox);
    toolColumn->setContentsMargins(0, 0, 0, 0);
    toolColumn->setSpacing(6);
    toolWarning_ = locationWarning(toolBox);
    toolColumn->addWidget(toolWarning_);
    // This row and missingTool_ stand for the two outcomes of the search for the tool, and
    // refresh() shows one or the other. The command text sits inside the row and is hidden along
    // with it.
    installRow_ = new QWidget(toolBox);
    auto* installColumn = new QVBoxLayout(installRow_);
    installColumn->setContentsMargins(0, 0, 0, 0);
    installColumn->setSpacing(6);
    auto* installLine = new QHBoxLayout;
    installLine->addWidget(new TextLine(QStringLiteral("Install command-line tool"), Typo::body(),
                                        Ink(Palette::primaryText), installRow_));
    installLine->addStretch(1);
    copy_ = new QPushButton(QStringLiteral("Copy install command"), installRow_);
    // In a dialog a push button is otherwise auto-default, and Return could press it.
    copy_->setAutoDefault(false);
    copy_->setFont(Typo::body());
    connect(copy_, &QPushButton::clicked, this, &GeneralSettingsPane::copyInstallCommand);
    installLine->addWidget(copy_);
    installColumn->addLayout(installLine);
    command_ = new WrappingText({}, Typo::mono(), Ink(Palette::secondaryText), installRow_);
    command_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    installColumn->addWidget(command_);
    toolColumn->addWidget(installRow_);
    missingTool_ = codeText(QStringLiteral("This copy of QuendarMeter doesn't include the command-line tool. Build the "
                                           "installed copy with `make app` to embed it."),
                            toolBox);
    toolColumn->addWidget(missingTool_);
    tool->addRow(toolBox);
    // Passing data() as a C string works because installTarget views a whole string literal, which
    // ends in a null character. A view of part of a longer text would not stop at its own end.
    tool->setFooter(withCode(QStringLiteral("Paste the command into a terminal to make `quendarmeter` available "
                                               "everywhere (it asks for your password). If something already exists "
                                               "at ") +
                                    QString::fromUtf8(CommandLineTool::installTarget.data()) +
                                    QStringLiteral(", the command stops instead of replacing it. Then `quendarmeter "
                                                   "today` prints today's usage and `quendarmeter open --range 7d` "
                                                   "opens this window on the last 7 days.")),
                    Qt::RichText);
    addSection(tool);

    // Time zone.
    auto* zone = new FormSection({}, this);
    timeZone_ = picker(QStringLiteral("Days and hours in"), zone);
    // The order of these two items is fixed by other code: chooseTimeZone() uses the row as an
    // index into kAllTimeZoneChoices, and refresh() uses the filter's value as a row.
    timeZone_->addItem(qtText(GeneralChoices::localTimeLabel(environment_.localZone)));
    timeZone_->addItem(QStringLiteral("UTC"));
    connect(timeZone_, &QComboBox::activated, this, &GeneralSettingsPane::chooseTimeZone);
    zone->addLabeledRow(QStringLiteral("Days and hours in"), timeZone_);
    zone->setFooter(QStringLiteral("Changes how usage is grouped into days and hours everywhere in the app."));
    addSection(zone);

    // The filter belongs to the model and can be set outside this pane, so the time zone picker
    // follows its signal.
    connect(&model_, &AppModel::filterChanged, this, &GeneralSettingsPane::refresh);
    readStoredChoices();
    refresh();
}

void GeneralSettingsPane::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    // Shown again (another tab, the window opened again; not back from the task bar), the pane
    // starts as made anew: the login switch reads the login item again and an old error goes.
    if (event->spontaneous()) return;
    launchAtLogin_ = environment_.loginItem.status() == LoginItem::Status::enabled;
    loginError_.reset();
    readStoredChoices();
    refresh();
}

void GeneralSettingsPane::readStoredChoices() {
    // An unknown or missing value reads as index 0, so a box is not left without a current item.
    appearance_->setCurrentIndex(static_cast<int>(
        GeneralChoices::appearanceIndex(environment_.defaults->string(QString::fromLatin1(GeneralChoices::appearanceKey)))));
    menuBar_->setCurrentIndex(static_cast<int>(
        GeneralChoices::menuBarIndex(environment_.defaults->string(QString::fromLatin1(GeneralChoices::menuBarKey)))));
}

// Snapshots show no warning, wherever the copy that makes them runs from.
bool GeneralSettingsPane::showsLocationWarning() const {
    return !model_.isSnapshot() && !AppLocation::isInApplications(environment_.executable, environment_.home);
}

// If the login item accepts the change, the requested state is kept as it is; if it throws, the
// state is read back. An item that was registered but still waits for approval therefore leaves
// the switch on, with the approval note under it.
void GeneralSettingsPane::setLaunchAtLogin(bool on) {
    try {
        if (on) {
            environment_.loginItem.registerItem();
        } else {
            environment_.loginItem.unregisterItem();
        }
        launchAtLogin_ = on;
        loginError_.reset();
    } catch (const std::exception& error) {
        // The click has already flipped the check box, so after a failure the real state is read
        // and refresh() sets the box to it.
        launchAtLogin_ = environment_.loginItem.status() == LoginItem::Status::enabled;
        loginError_ = std::string("Couldn't change this: ") + error.what() +
                      " Move QuendarMeter to an installed location (/usr, /opt or ~/.local) and try again.";
    }
    refresh();
}

// The index has to be a row of the table, 0 to 2, because operator[] on the array does no range
// check. Row 2, for example, stores "dark".
void GeneralSettingsPane::chooseAppearance(int index) {
    const char* raw = GeneralChoices::appearances()[static_cast<size_t>(index)].first;
    // Needed when the method is called directly and not by the picker, whose own row has already
    // changed.
    appearance_->setCurrentIndex(index);
    environment_.defaults->setString(QString::fromLatin1(GeneralChoices::appearanceKey), QString::fromLatin1(raw));
    // The function is optional; without it the choice is only stored.
    if (environment_.applyAppearance) environment_.applyAppearance(QString::fromLatin1(raw));
}

void GeneralSettingsPane::chooseMenuBarDisplay(int index) {
    const char* raw = GeneralChoices::menuBarDisplays()[static_cast<size_t>(index)].first;
    menuBar_->setCurrentIndex(index);
    // The tray item follows the key.
    environment_.defaults->setString(QString::fromLatin1(GeneralChoices::menuBarKey), QString::fromLatin1(raw));
    // Choosing row 3 stores "hidden" and has to bring up the note under the picker, and any other
    // row has to remove it.
    refresh();
}

void GeneralSettingsPane::chooseTimeZone(int index) {
    // Straight to the committed filter, so every screen regroups at once.
    UsageFilter filter = model_.filter();
    // Only the zone changes in this copy of the filter, so the other criteria of the current
    // filter are kept. The index must be a valid position in kAllTimeZoneChoices.
    filter.timeZone = kAllTimeZoneChoices[static_cast<size_t>(index)];
    model_.setFilter(filter);
}

void GeneralSettingsPane::copyInstallCommand() {
    // The tool is looked up again at the click, since it may have gone since the last refresh;
    // then the clipboard stays as it was and no notice appears. The copied command names the real
    // path, even in a snapshot that displays the example one.
    const std::optional<std::filesystem::path> helper = CommandLineTool::helperURL(environment_.executable);
    if (!helper) return;
    QGuiApplication::clipboard()->setText(qtText(CommandLineTool::installCommand(*helper)));
    model_.setNotice(std::string("Copied"));
}

// isVisibleTo(this) asks whether the note would show if the pane did, so the answer is also right
// while the pane itself is not on screen.
QString GeneralSettingsPane::loginNote() const { return loginNote_->isVisibleTo(this) ? loginNote_->text() : QString(); }

QString GeneralSettingsPane::hiddenNote() const {
    return hiddenNote_->isVisibleTo(this) ? hiddenNote_->text() : QString();
}

// The row is asked because refresh() hides the row, not the command label inside it.
QString GeneralSettingsPane::shownCommand() const { return installRow_->isVisibleTo(this) ? command_->text() : QString(); }

QString GeneralSettingsPane::missingToolText() const {
    return missingTool_->isVisibleTo(this) ? missingTool_->text() : QString();
}

int GeneralSettingsPane::locationWarnings() const {
    return (loginWarning_->isVisibleTo(this) ? 1 : 0) + (toolWarning_->isVisibleTo(this) ? 1 : 0);
}

// Can be called at any time after construction. It does not reread the stored appearance and
// menu-bar choice, and it takes the switch from launchAtLogin_, while the approval state, the tool
// and the time zone are looked up afresh.
void GeneralSettingsPane::refresh() {
    login_->setChecked(launchAtLogin_);
    const bool warn = showsLocationWarning();
    loginWarning_->setVisible(warn);
    toolWarning_->setVisible(warn);
    // One label serves both messages, and an error comes before the approval note. The tone is set
    // in each case because the label keeps the one from the last message.
    if (loginError_) {
        loginNote_->setText(qtText(*loginError_));
        loginNote_->setTone(Ink(Palette::primaryText));
        loginNote_->show();
    } else if (environment_.loginItem.status() == LoginItem::Status::requiresApproval) {
        loginNote_->setText(QString::fromUtf8(approvalNote));
        loginNote_->setTone(Ink(Palette::secondaryText));
        loginNote_->show();
    } else {
        loginNote_->hide();
    }
    // Takes the last entry of the table, 4 - 1 = 3, to be "hidden"; an entry added after it would
    // move the note to the wrong choice.
    hiddenNote_->setVisible(menuBar_->currentIndex() == static_cast<int>(GeneralChoices::menuBarDisplays().size()) - 1);

    const std::optional<std::filesystem::path> helper = CommandLineTool::helperURL(environment_.executable);
    installRow_->setVisible(helper.has_value());
    missingTool_->setVisible(!helper);
    // Without a tool the old command text stays in the label, but its row is hidden, so
    // shownCommand() returns an empty string.
    if (helper) {
        // Snapshots show the usual install's path, whatever this copy's is.
        const std::filesystem::path shown =
            model_.isSnapshot() ? std::filesystem::path(CommandLineTool::applicationsHelper) : *helper;
        command_->setText(qtText(CommandLineTool::installCommand(shown)));
    }
    // Silences the box until the method returns, so bringing it in line with the filter is not
    // announced as a change of its own.
    const QSignalBlocker block(timeZone_);
    timeZone_->setCurrentIndex(static_cast<int>(model_.filter().timeZone));
}

}  // namespace quendar::app
