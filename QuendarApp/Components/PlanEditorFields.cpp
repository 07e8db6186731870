/*
 * Edits a subscription plan and hands each change, as a complete PlanSettings, to the save_
 * callback. A choice in the picker goes through choosing(), a finished text edit through commit()
 * and committing(). The widget never applies an edit to plan_ itself: plan_ changes only when the
 * owner calls setPlan(), and sync() then refills the fields. commit() reads the price from price_
 * rather than from the field, so a typed price counts only once the field's committed signal has
 * delivered it.
 */
#include "Components/PlanEditorFields.h"

#include "Components/MoneyField.h"
#include "Components/ShownAnew.h"
#include "Components/TextLine.h"
#include "Foundation/Unicode.h"
#include "Style/Typography.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace quendar::app {

namespace PlanEditing {

QString title(SubscriptionPlan plan) {
    switch (plan) {
    case SubscriptionPlan::none: return QStringLiteral("No plan chosen");
    case SubscriptionPlan::pro: return QStringLiteral("Pro");
    case SubscriptionPlan::max5: return QStringLiteral("Max 5\u00D7");
    case SubscriptionPlan::max20: return QStringLiteral("Max 20\u00D7");
    case SubscriptionPlan::team: return QStringLiteral("Team");
    case SubscriptionPlan::custom: return QStringLiteral("Custom");
    }
    // Reached only by a value outside the enumeration. With no default case, the compiler can warn
    // when a new plan is not handled above.
    return {};
}

std::optional<double> builtInPrice(SubscriptionPlan plan) {
    switch (plan) {
    case SubscriptionPlan::none: return 0.0;
    case SubscriptionPlan::pro: return 20.0;
    case SubscriptionPlan::max5: return 100.0;
    case SubscriptionPlan::max20: return 200.0;
    case SubscriptionPlan::team: return 150.0;
    case SubscriptionPlan::custom: return std::nullopt;
    }
    return std::nullopt;
}

// A leftover price does not make "none" a priced plan, and a real plan with a price of 0 is not
// priced either.
bool isPriced(const PlanSettings& plan) { return plan.plan != SubscriptionPlan::none && plan.monthlyPrice > 0; }

PlanSettings choosing(const PlanSettings& current, SubscriptionPlan next) {
    // Going from Pro at 20 to Max 5× gives 100, while going to Custom keeps the 20. Since the
    // custom name travels along, it shows again when Custom is chosen later.
    return PlanSettings{next, builtInPrice(next).value_or(current.monthlyPrice), current.customName};
}

std::optional<PlanSettings> committing(const PlanSettings& current, const QString& name, double price) {
    // Trimming comes before cutting, so leading spaces do not use up the 60 graphemes.
    const std::string trimmed = core::unicode::trimmedWhiteSpace(name.toStdString());
    const std::string cut = core::unicode::graphemePrefix(trimmed, longestName);
    // Written as a test for "above 0" so that NaN, like -5, is stored as 0.
    const double stored = price > 0 ? price : 0;
    // An untouched price was copied from monthlyPrice, so exact comparison of the doubles works,
    // and leaving a field without editing it saves nothing.
    if (stored == current.monthlyPrice && cut == current.customName) return std::nullopt;
    return PlanSettings{current.plan, stored, cut};
}

}  // namespace PlanEditing

namespace {

constexpr int fieldWidth = 160;
constexpr int priceWidth = 100;

}  // namespace

// The save action must not be empty, because the handlers call it without checking and an empty
// std::function throws.
PlanEditorFields::PlanEditorFields(const PlanSettings& plan, Save save, QWidget* parent)
    : QWidget(parent),
      plan_(plan),
      save_(std::move(save)),
      picker_(new QComboBox),
      nameLabel_(labelStyled(QStringLiteral("Plan name"))),
      nameField_(new QLineEdit),
      priceLabel_(labelStyled(QStringLiteral("Price per month"))),
      priceField_(new MoneyField(priceWidth, QString(), MoneyField::EmptyText::unreadable)),
      note_(new WrappingText(QString::fromStdString(subscriptionPlanPricesNote()), Typo::caption(),
                             Ink(Palette::secondaryText))) {
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The layouts belong to this editor, so the widgets created without a parent become its
    // children when they are added.
    column->addLayout(grid);
    column->addWidget(note_);

    // An item's index must equal the plan's numeric value, because sync() selects the item by
    // casting the plan to int.
    for (const SubscriptionPlan choice : kAllSubscriptionPlans) picker_->addItem(PlanEditing::title(choice));
    picker_->setAccessibleName(QStringLiteral("Plan"));
    picker_->setFixedWidth(fieldWidth);
    grid->addWidget(labelStyled(QStringLiteral("Plan")), 0, 0);
    grid->addWidget(picker_, 0, 1, Qt::AlignLeft);

    nameField_->setPlaceholderText(QStringLiteral("My plan"));
    nameField_->setAccessibleName(QStringLiteral("Plan name"));
    nameField_->setFixedWidth(fieldWidth);
    grid->addWidget(nameLabel_, 1, 0);
    grid->addWidget(nameField_, 1, 1, Qt::AlignLeft);

    priceField_->setAccessibleName(QStringLiteral("Price per month"));
    grid->addWidget(priceLabel_, 2, 0);
    grid->addWidget(priceField_, 2, 1, Qt::AlignLeft);
    // The empty third column takes the spare width, which keeps the fields next to their labels.
    grid->setColumnStretch(2, 1);

    // The activated signal comes only from the user's choice, so the setCurrentIndex() calls here
    // and in sync() do not cause a save.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        // The bounds match the six plans, and an index of -1 falls to the first; a longer list
        // needs a higher upper bound.
        const SubscriptionPlan chosen = kAllSubscriptionPlans[static_cast<size_t>(std::clamp(index, 0, 5))];
        // The picker shows the stored plan until the saved one comes back.
        picker_->setCurrentIndex(static_cast<int>(plan_.plan));
        // Choosing the stored plan again does nothing, so a Pro price edited to 18 is not put back
        // to 20.
        if (chosen != plan_.plan) save_(PlanEditing::choosing(plan_, chosen));
    });
    // Return, or the focus leaving the field (also for the other field), commits both fields.
    connect(nameField_, &QLineEdit::editingFinished, this, &PlanEditorFields::commit);
    connect(priceField_, &MoneyField::committed, this, [this](std::optional<double> amount) {
        // Without an amount the last price stays, and setAmount() writes it back over the typed
        // text.
        if (amount) price_ = *amount;
        priceField_->setAmount(price_);
    });
    connect(priceField_, &QLineEdit::editingFinished, this, &PlanEditorFields::commit);
    sync();
    // Fields filled from the plan as stored, as when the view is shown anew: unsaved typing goes.
    ShownAnew::onShownAnew(this, [this] { sync(); });
}

void PlanEditorFields::setPlan(const PlanSettings& plan) {
    // An equal plan returns early, which keeps text the user is still typing.
    if (plan == plan_) return;
    plan_ = plan;
    sync();
}

// Sets price_ together with its field, since commit() would otherwise save the earlier price.
// Setting the text from code does not emit editingFinished, so refilling the fields cannot start a
// save.
void PlanEditorFields::sync() {
    picker_->setCurrentIndex(static_cast<int>(plan_.plan));
    nameField_->setText(QString::fromStdString(plan_.customName));
    price_ = plan_.monthlyPrice;
    priceField_->setAmount(price_);
    const bool custom = plan_.plan == SubscriptionPlan::custom;
    const bool chosen = plan_.plan != SubscriptionPlan::none;
    nameLabel_->setVisible(custom);
    nameField_->setVisible(custom);
    priceLabel_->setVisible(chosen);
    priceField_->setVisible(chosen);
    note_->setVisible(chosen);
}

void PlanEditorFields::commit() {
    if (std::optional<PlanSettings> edited = PlanEditing::committing(plan_, nameField_->text(), price_)) save_(*edited);
}

}  // namespace quendar::app
