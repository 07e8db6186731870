#pragma once
// The headline figure tile of a screen (title, figure, change against the previous period or why
// there is none, optional caption) and its change indicator `DeltaLabel`. The caller formats every
// text; the tile chooses what to show and builds its help and accessibility texts.

#include "Components/Card.h"

#include <optional>

namespace quendar::app {

class FittingChoice;
class SymbolView;
class TextLine;

struct StatTileContent {
    QString title;
    QString value;
    std::optional<double> change;  // relative change against the previous period
    QString comparisonLabel;       // "vs previous 7 days"; may be empty
    std::optional<QString> footnote;
    std::optional<QString> help;
    std::optional<QString> delta;  // "+$12.40 · +15%"
    std::optional<QString> caption;

    // "Change: <delta>", help and caption, empty ones dropped, one per line.
    QString tooltip() const;
    // The figure, then ", " and the change with its comparison when there is a change.
    QString accessibilityValue() const;

    friend bool operator==(const StatTileContent&, const StatTileContent&) = default;
};

class DeltaLabel : public QWidget {
    Q_OBJECT

public:
    // `text` absent: the signed whole percentage of the change.
    DeltaLabel(double change, const std::optional<QString>& text = std::nullopt, QWidget* parent = nullptr);

    // The same label for another change, in place.
    void setChange(double change, const std::optional<QString>& text = std::nullopt);

    // "equal" under half a percent either way (and for a change that is no number), else an arrow.
    static QString symbolName(double change);
    static QString textFor(double change, const std::optional<QString>& text);

private:
    SymbolView* symbol_;
    TextLine* text_;
};

class StatTile : public CardSurface {
    Q_OBJECT

public:
    explicit StatTile(const StatTileContent& content, QWidget* parent = nullptr);

    const StatTileContent& content() const { return content_; }
    // Shows new content in the tile's own widgets, repainting only the texts that changed; false,
    // changing nothing, when the content has parts the tile was not built with (a change line, a
    // caption) or lacks some it has: such a tile is made anew.
    bool setContent(const StatTileContent& content);
    // The change row's candidate on show: 0 the full change text, 1 the percentage alone; -1 none.
    int changeLineShown() const;

    // A delta label followed by the comparison label.
    static QWidget* changeLine(DeltaLabel* label, const QString& comparisonLabel);

    // As narrow as the tile goes without cutting its title, figure or change line.
    QSize minimumSizeHint() const override;

private:
    // What the tile was built with: content of another shape needs a tile of its own.
    static bool sameShape(const StatTileContent& a, const StatTileContent& b);
    void describe();

    StatTileContent content_;
    TextLine* title_;
    TextLine* figure_;
    FittingChoice* changeChoice_ = nullptr;
    // Per candidate of the change line: its delta label and comparison label.
    std::vector<std::pair<DeltaLabel*, TextLine*>> changeLines_;
    TextLine* footnote_ = nullptr;
    TextLine* caption_ = nullptr;
};

}  // namespace quendar::app
