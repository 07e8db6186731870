#pragma once
// A text field for an amount of US dollars: it shows the amount in the display locale's currency
// form and reads what the user typed when they press Return or leave the field. Text that holds
// no amount is not accepted: the field shows its amount again.

#include <QLineEdit>

#include <optional>

namespace quendar::app {

class MoneyField final : public QLineEdit {
    Q_OBJECT

public:
    // What an emptied field means: an amount the field cannot read, or no amount at all.
    enum class EmptyText { unreadable, noAmount };

    MoneyField(int width, const QString& placeholder, EmptyText empty, QWidget* parent = nullptr);

    // Shows the amount ("$12.50"); none shows the empty field with its placeholder.
    void setAmount(std::optional<double> amount);
    std::optional<double> amount() const { return amount_; }

    // What editors store for a typed budget: an amount above 0, otherwise no budget.
    static std::optional<double> budgetAmount(std::optional<double> typed);

signals:
    // The user's text was read (on Return or on leaving the field, once per edit). The owner shows
    // what it made of the amount with setAmount.
    void committed(std::optional<double> amount);
    // Return was pressed, after the text was read.
    void submitted();

private:
    void read();

    EmptyText empty_;
    std::optional<double> amount_;
};

}  // namespace quendar::app
