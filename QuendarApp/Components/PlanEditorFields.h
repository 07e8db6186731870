#pragma once
// The plan editor: a picker of the subscription plans, a name for a custom plan and the monthly
// price. It stores nothing: every change goes, as a whole plan, to the save action of the view
// that embeds it (the plan value card, the Budgets settings pane). The rules live in PlanEditing.

#include "Data/BudgetRecords.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;

namespace quendar::app {

class MoneyField;
class TextLine;
class WrappingText;

namespace PlanEditing {

inline constexpr size_t longestName = 60;

// "No plan chosen", "Pro", "Max 5×", "Max 20×", "Team", "Custom".
QString title(SubscriptionPlan plan);
// What a plan costs a month by default; none for a custom plan, which keeps its price.
std::optional<double> builtInPrice(SubscriptionPlan plan);
// A plan with a price above 0.
bool isPriced(const PlanSettings& plan);
// The plan saved when the picker chooses `next`: its built-in price, the custom name kept.
PlanSettings choosing(const PlanSettings& current, SubscriptionPlan next);
// The plan saved for the typed name and price (name trimmed and cut to 60 characters, a price of
// 0 or below stored as 0); none when that changes nothing.
std::optional<PlanSettings> committing(const PlanSettings& current, const QString& name, double price);

}  // namespace PlanEditing

class PlanEditorFields final : public QWidget {
    Q_OBJECT

public:
    using Save = std::function<void(const PlanSettings&)>;

    PlanEditorFields(const PlanSettings& plan, Save save, QWidget* parent = nullptr);

    const PlanSettings& plan() const { return plan_; }
    // The plan as stored now: the fields show it again when it differs (unsaved typing is lost).
    void setPlan(const PlanSettings& plan);

    QComboBox* picker() const { return picker_; }
    QLineEdit* nameField() const { return nameField_; }
    MoneyField* priceField() const { return priceField_; }

private:
    void sync();
    void commit();

    PlanSettings plan_;
    Save save_;
    double price_ = 0;  // the price as last read from its field
    QComboBox* picker_;
    TextLine* nameLabel_;
    QLineEdit* nameField_;
    TextLine* priceLabel_;
    MoneyField* priceField_;
    WrappingText* note_;
};

}  // namespace quendar::app
