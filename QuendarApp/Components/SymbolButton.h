#pragma once
// A borderless button that shows only a symbol, secondary in colour and primary under the pointer
// (a panel's close button, a copy button beside an identifier).

#include <QAbstractButton>

namespace quendar::app {

class SymbolButton : public QAbstractButton {
    Q_OBJECT

public:
    // `help` is the tooltip (plain text), `accessibleName` what a screen reader says.
    SymbolButton(const QString& symbol, int side, const QString& help, const QString& accessibleName,
                 QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    QSize sizeHint() const override { return {side_ + 6, side_ + 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int side_;
};

}  // namespace quendar::app
