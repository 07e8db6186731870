#pragma once
// The General tab of the settings window: opening at login (an autostart entry), the appearance,
// what the tray item shows, the command that links the command-line tool into /usr/local/bin, and
// the time zone of days and hours everywhere. A warning stands where this copy does not run from
// an installed location, since the login item and the linked tool point at it.

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Model/LoginItem.h"
#include "Settings/SettingsForm.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace quendar::app {

class AppModel;
class FormSection;
class UserDefaults;
class WrappingText;

class GeneralSettingsPane : public SettingsForm {
    Q_OBJECT

public:
    // Where this copy runs and what the pane changes outside itself; tests replace them.
    struct Environment {
        std::filesystem::path executable;
        std::string home;
        LoginItem loginItem;
        UserDefaults* defaults = nullptr;
        // Applies an appearance raw value ("system", "light", "dark") to the application at once.
        std::function<void(const QString& appearance)> applyAppearance;
        std::string localZone;  // the system zone's identifier
    };
    static Environment systemEnvironment();

    static constexpr const char* approvalNote =
        "Approve QuendarMeter in your desktop's settings › General › Login Items to finish turning this on.";

    explicit GeneralSettingsPane(AppModel& model, QWidget* parent = nullptr, Environment environment = systemEnvironment());

    void setLaunchAtLogin(bool on);
    // The picker choices, as the user makes them.
    void chooseAppearance(int index);
    void chooseMenuBarDisplay(int index);
    void chooseTimeZone(int index);
    void copyInstallCommand();

    QCheckBox* loginSwitch() const { return login_; }
    QComboBox* appearancePicker() const { return appearance_; }
    QComboBox* menuBarPicker() const { return menuBar_; }
    QComboBox* timeZonePicker() const { return timeZone_; }
    QPushButton* copyButton() const { return copy_; }
    // Texts as shown; empty when hidden.
    QString loginNote() const;
    QString hiddenNote() const;
    QString shownCommand() const;
    QString missingToolText() const;
    // How many location warnings show (the login and the tool section each have one).
    int locationWarnings() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void readStoredChoices();
    bool showsLocationWarning() const;

    AppModel& model_;
    Environment environment_;
    bool launchAtLogin_ = false;
    std::optional<std::string> loginError_;

    QCheckBox* login_;
    QWidget* loginWarning_;
    WrappingText* loginNote_;
    QComboBox* appearance_;
    QComboBox* menuBar_;
    WrappingText* hiddenNote_;
    QWidget* toolWarning_;
    QWidget* installRow_;
    QPushButton* copy_;
    WrappingText* command_;
    WrappingText* missingTool_;
    QComboBox* timeZone_;
};

}  // namespace quendar::app
