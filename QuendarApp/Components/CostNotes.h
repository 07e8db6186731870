#pragma once
// What says that costs are estimates: the prices date of the built-in price book, the disclaimer,
// the one-line footnote under cost tables and the small "i" button with its explanation popover.

#include <QAbstractButton>
#include <QString>
#include <QWidget>

namespace quendar::app {

class Popover;

namespace CostNote {
// The built-in prices' effective date as abbreviated month and year in the display locale,
// written in UTC so the 1st of a month never shows the month before: "Nov 2026".
QString pricesAsOf();
inline const QString disclaimer =
    QStringLiteral("Subscriptions are billed differently; these figures are API-equivalent estimates.");
}  // namespace CostNote

class CostFootnote : public QWidget {
    Q_OBJECT

public:
    explicit CostFootnote(QWidget* parent = nullptr);
    static QString text();
    // A card's body: `content` (a table) with the footnote under it.
    static QWidget* below(QWidget* content);
};

class InfoPopoverButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int popoverWidth = 320;

    InfoPopoverButton(const QString& title, const QString& message, QWidget* parent = nullptr);

    bool isPresented() const;
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void toggle();

    QString title_;
    QString message_;
    Popover* popover_ = nullptr;
};

}  // namespace quendar::app
