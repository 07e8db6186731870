/*
 * Shows an amount as currency text and reports what the user typed without adopting it. read()
 * emits the parsed value, and amount_ changes only through setAmount(), which the owner calls with
 * its result. The line edit's modified flag marks an unread edit.
 */
#include "Components/MoneyField.h"

#include "Style/Typography.h"
#include "Support/Fmt.h"
#include "Support/MoneyText.h"

namespace quendar::app {

MoneyField::MoneyField(int width, const QString& placeholder, EmptyText empty, QWidget* parent)
    : QLineEdit(parent), empty_(empty) {
    setPlaceholderText(placeholder);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFont(Typo::tableFigure());
    setFixedWidth(width);
    // Return also triggers editingFinished; by then read() has cleared the modified flag, so the
    // edit is committed once, before submitted.
    connect(this, &QLineEdit::returnPressed, this, [this] {
        read();
        emit submitted();
    });
    connect(this, &QLineEdit::editingFinished, this, &MoneyField::read);
}

void MoneyField::setAmount(std::optional<double> amount) {
    amount_ = amount;
    const QString shown = amount ? QString::fromStdString(Fmt::currency(*amount)) : QString();
    if (text() != shown) setText(shown);
    setModified(false);
}

std::optional<double> MoneyField::budgetAmount(std::optional<double> typed) {
    if (typed && *typed > 0) return typed;
    return std::nullopt;
}

void MoneyField::read() {
    // Return already read this edit; leaving the field afterwards reads nothing new.
    if (!isModified()) return;
    setModified(false);
    const std::string typed = text().trimmed().toStdString();
    if (typed.empty() && empty_ == EmptyText::noAmount) {
        emit committed(std::nullopt);
        return;
    }
    const std::optional<double> value = MoneyText::parse(typed);
    if (!value) {
        // Puts the last set amount back, so unreadable text over $12.50 turns into $12.50 again
        // and nothing is committed.
        setAmount(amount_);
        return;
    }
    emit committed(value);
}

}  // namespace quendar::app
