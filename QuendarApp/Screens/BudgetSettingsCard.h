#pragma once
// The budget screen's inline editor of the two budgets and the two alert switches. Edits go into
// a draft over the loaded settings; a switch, or an amount read on Return or on leaving its field,
// stores the whole draft.
// Once edited, the card shows its draft and no longer follows reloaded settings, until the model
// changes provider.

#include "Components/Card.h"
#include "Data/BudgetRecords.h"

#include <optional>

class QCheckBox;

namespace quendar::app {

class AppModel;
class MoneyField;
class WrappingText;

class BudgetSettingsCard final : public Card {
    Q_OBJECT

public:
    static constexpr int width = 260;

    BudgetSettingsCard(AppModel& model, const BudgetSettings& settings, QWidget* parent = nullptr);

    // The loaded settings (shown only while nothing was edited).
    void setSettings(const BudgetSettings& settings);
    // What the card shows and edits: the draft once there is one, else the loaded settings.
    BudgetSettings current() const { return draft_.value_or(settings_); }
    const std::optional<BudgetSettings>& draft() const { return draft_; }
    std::optional<QString> error() const;

    MoneyField* dailyField() const { return daily_; }
    MoneyField* monthlyField() const { return monthly_; }
    QCheckBox* alertAt80Box() const { return at80_; }
    QCheckBox* alertAt100Box() const { return at100_; }

private:
    void setAmount(std::optional<double> BudgetSettings::*field, std::optional<double> typed);
    void setSwitch(bool BudgetSettings::*field, bool on);
    void save();
    void display(const BudgetSettings& settings);
    // Drops the draft and the error and shows the loaded settings.
    void startAfresh();

    AppModel& model_;
    BudgetSettings settings_;
    std::optional<BudgetSettings> draft_;
    MoneyField* daily_;
    MoneyField* monthly_;
    QCheckBox* at80_;
    QCheckBox* at100_;
    WrappingText* error_;
};

}  // namespace quendar::app
