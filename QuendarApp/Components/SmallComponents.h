#pragma once
// The small views cards, tables, popovers and panels repeat: a section header, a tinted tag, a
// legend item and the token-kind legend, a label-and-figure row, a budget bar and a link-styled
// button. Each shows exactly its fields; texts are plain, never markup.

#include "Data/TokenKind.h"
#include "Style/Palette.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quendar::app {

class TextLine;

class SectionHeader : public QWidget {
    Q_OBJECT

public:
    explicit SectionHeader(const QString& title, const std::optional<QString>& detail = std::nullopt, QWidget* parent = nullptr);
};

class Pill : public QWidget {
    Q_OBJECT

public:
    Pill(const QString& text, PaletteColor tint, bool filled, QWidget* parent = nullptr);

    QString text() const { return text_; }
    // The text and fill colours for an appearance.
    QColor foreground(Appearance appearance) const;
    QColor background(Appearance appearance) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    PaletteColor tint_;
    bool filled_;
};

// A small rounded colour square; an outline only when hollow.
class Swatch : public QWidget {
    Q_OBJECT

public:
    Swatch(Ink ink, int side, QWidget* parent = nullptr);
    void setInk(Ink ink);
    void setHollow(bool hollow);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Ink ink_;
    bool hollow_ = false;
};

class LegendItem : public QWidget {
    Q_OBJECT

public:
    LegendItem(Ink color, const QString& label, const std::optional<QString>& value = std::nullopt, QWidget* parent = nullptr);
};

class TokenLegend : public QWidget {
    Q_OBJECT

public:
    explicit TokenLegend(const std::vector<TokenKind>& kinds, QWidget* parent = nullptr);
};

class KeyValueRow : public QWidget {
    Q_OBJECT

public:
    KeyValueRow(const QString& label, const QString& value, bool emphasised = false, QWidget* parent = nullptr);

    void setValue(const QString& value);

private:
    QString label_;
    TextLine* value_;
};

class BudgetBar : public QWidget {
    Q_OBJECT

public:
    explicit BudgetBar(double fraction, QWidget* parent = nullptr);

    void setFraction(double fraction);
    // Accent below 80 %, warning from 80 %, critical from 100 % of the unclamped fraction.
    static PaletteColor fillColor(double fraction);
    // The filled share of the width: the fraction held to 0...1 (nothing for NaN).
    static double filledShare(double fraction);

    QSize sizeHint() const override { return {120, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction_;
};

// A link-styled button: its title and a chevron in the accent colour.
class CardLink : public QAbstractButton {
    Q_OBJECT

public:
    CardLink(const QString& title, std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quendar::app
