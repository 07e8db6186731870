#pragma once
// The settings window's Budgets pane: the daily and monthly budgets, the two alert switches with
// the notification permission and a test notification, and the subscription plan. Every edit is
// stored at once through the provider; there is no Save button.

#include "Data/BudgetRecords.h"
#include "Support/Notifications.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace quendar::app {

class AppModel;
class MoneyField;
class PlanEditorFields;
class ProgressSpinner;
class SymbolView;
class WrappingText;

class BudgetSettingsPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumPaneHeight = 340;

    BudgetSettingsPane(AppModel& model, std::shared_ptr<Notifications> notifications, QWidget* parent = nullptr);

    // Reads the budgets, the plan and the permission again (also when demo mode changes the provider).
    void load();

    const std::optional<BudgetSettings>& settings() const { return settings_; }
    const std::optional<PlanSettings>& plan() const { return plan_; }
    const std::optional<NotificationPermission>& permission() const { return permission_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<NotificationTestResult>& testResult() const { return testResult_; }
    bool isTesting() const { return isTesting_; }

    MoneyField* dailyField() const { return daily_; }
    MoneyField* monthlyField() const { return monthly_; }
    QCheckBox* alertAt80Switch() const { return at80_; }
    QCheckBox* alertAt100Switch() const { return at100_; }
    QPushButton* testButton() const { return testButton_; }
    PlanEditorFields* planEditor() const { return planEditor_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void amount(std::optional<double> BudgetSettings::*field, std::optional<double> typed);
    void flag(bool BudgetSettings::*field, bool on);
    void save(const BudgetSettings& settings);
    void savePlan(const PlanSettings& plan);
    void sendTest();
    void readPermission(uint64_t generation);
    void refresh();
    void startAnew();

    AppModel& model_;
    std::shared_ptr<Notifications> notifications_;
    std::optional<BudgetSettings> settings_;
    std::optional<BudgetSettings> shownSettings_;  // what the fields show
    std::optional<PlanSettings> plan_;
    std::optional<NotificationPermission> permission_;
    std::optional<QString> message_;
    std::optional<NotificationTestResult> testResult_;
    bool isTesting_ = false;
    bool keysHeldForTest_ = false;  // the pane holds the test button's keys while it is disabled
    uint64_t generation_ = 0;  // a newer load drops what an older one brings
    uint64_t showing_ = 0;     // answers to a save, test or request of an earlier showing are dropped

    ProgressSpinner* spinner_;
    QWidget* budgetSections_;
    MoneyField* daily_;
    MoneyField* monthly_;
    QCheckBox* at80_;
    QCheckBox* at100_;
    QWidget* permissionRow_;
    SymbolView* permissionSymbol_;
    WrappingText* permissionText_;
    SymbolView* testSymbol_;
    WrappingText* testText_;
    QPushButton* testButton_;
    QWidget* planSection_ = nullptr;
    QVBoxLayout* planBox_ = nullptr;
    PlanEditorFields* planEditor_ = nullptr;
    WrappingText* messageText_;
};

}  // namespace quendar::app
