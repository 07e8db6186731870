#include "Components/StatTile.h"

#include "Components/FittingChoice.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Style/Typography.h"
#include "Support/ComparisonText.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

QString StatTileContent::tooltip() const {
    QStringList lines;
    if (delta && !delta->isEmpty()) lines.append(QStringLiteral("Change: ") + *delta);
    if (help && !help->isEmpty()) lines.append(*help);
    if (caption && !caption->isEmpty()) lines.append(*caption);
    return lines.join(QLatin1Char('\n'));
}

QString StatTileContent::accessibilityValue() const {
    if (!change) return value;
    const QString changeText = delta ? *delta : QString::fromStdString(ComparisonText::signedPercent(*change));
    return value + QStringLiteral(", ") + changeText + QLatin1Char(' ') + comparisonLabel;
}

QString DeltaLabel::symbolName(double change) {
    if (!std::isfinite(change) || std::abs(change) < 0.005) return QStringLiteral("equal");
    return change > 0 ? QStringLiteral("arrow.up.right") : QStringLiteral("arrow.down.right");
}

QString DeltaLabel::textFor(double change, const std::optional<QString>& text) {
    return text ? *text : QString::fromStdString(ComparisonText::signedPercent(change));
}

DeltaLabel::DeltaLabel(double change, const std::optional<QString>& text, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new SymbolView(symbolName(change), 9, Ink(Palette::secondaryText)), 0, Qt::AlignVCenter);
    const QString shown = textFor(change, text);
    layout->addWidget(new TextLine(shown, Typo::weighted(Typo::caption(), QFont::Medium), Ink(Palette::secondaryText)), 0,
                      Qt::AlignVCenter);
    setAccessibleName(shown);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QWidget* StatTile::changeLine(DeltaLabel* label, const QString& comparisonLabel) {
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(label, 0, Qt::AlignVCenter);
    auto* comparison = new TextLine(comparisonLabel, Typo::caption(), Ink(Palette::secondaryText));
    layout->addWidget(comparison, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return line;
}

namespace {

// A footnote or caption: one line, shortened at its end when the tile is narrow; a caption may
// first shrink to `minimumScale` of its size.
TextLine* note(const QString& text, double minimumScale = 1.0) {
    auto* line = new TextLine(text, Typo::caption(), Ink(Palette::secondaryText));
    line->setElideMode(Qt::ElideRight);
    line->setMinimumScale(minimumScale);
    line->setObjectName(QStringLiteral("note"));
    return line;
}

}  // namespace

StatTile::StatTile(const StatTileContent& content, QWidget* parent) : CardSurface(16, parent), content_(content) {
    QVBoxLayout* column = contentLayout();
    column->setSpacing(8);

    auto* title = new TextLine(content.title, Typo::label(), Ink(Palette::secondaryText));
    title->setElideMode(Qt::ElideRight);
    column->addWidget(title);

    auto* figure = new TextLine(content.value, Typo::figureLarge(), Ink(Palette::primaryText));
    figure->setMinimumScale(0.7);
    figure->setElideMode(Qt::ElideRight);
    column->addWidget(figure);

    if (content.change) {
        changeChoice_ = new FittingChoice;
        if (content.delta) changeChoice_->addCandidate(changeLine(new DeltaLabel(*content.change, content.delta), content.comparisonLabel));
        changeChoice_->addCandidate(changeLine(new DeltaLabel(*content.change), content.comparisonLabel));
        column->addWidget(changeChoice_);
    } else if (content.footnote) {
        column->addWidget(note(*content.footnote));
    } else {
        auto* none = new WrappingText(QStringLiteral("No earlier period"), Typo::caption(), Ink(Palette::secondaryText));
        none->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(none);
    }

    if (content.caption) {
        TextLine* caption = note(*content.caption, 0.85);
        caption->setObjectName(QStringLiteral("caption"));
        column->addWidget(caption);
    }
    column->addStretch(1);

    setPlainToolTip(this, content.tooltip());
    setAccessibleName(content.title);
    setAccessibleDescription(content.accessibilityValue());
}

QSize StatTile::minimumSizeHint() const {
    // The title, the figure at its smallest and the shorter change line, whole; notes and captions
    // are shortened.
    const QFontMetricsF title(Typo::label());
    QFont smallest = Typo::figureLarge();
    smallest.setPixelSize(static_cast<int>(std::floor(smallest.pixelSize() * 0.7)));
    double width = std::max(title.horizontalAdvance(content_.title), QFontMetricsF(smallest).horizontalAdvance(content_.value));
    if (changeChoice_) width = std::max<double>(width, changeChoice_->minimumSizeHint().width());
    const QMargins margins = contentLayout()->contentsMargins();
    return {static_cast<int>(std::ceil(width)) + margins.left() + margins.right(), CardSurface::minimumSizeHint().height()};
}

int StatTile::changeLineShown() const {
    if (!changeChoice_) return -1;
    // Without a delta the only candidate is the percentage line.
    return content_.delta ? changeChoice_->shownIndex() : 1;
}

}  // namespace quendar::app
