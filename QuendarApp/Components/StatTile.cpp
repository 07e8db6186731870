/*
 * Builds a card that shows a figure with its change against an earlier period, and updates it in
 * place. The constructor turns a struct of ready texts into widgets and decides once which rows
 * exist. Later updates write into those same widgets, which works only while the same optional
 * parts are present; otherwise the update is refused and the tile stays as it was. The stored
 * content also feeds the tooltip, the accessibility texts and the minimum width, so it must be
 * replaced before these are derived again.
 */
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

// Carries the delta text too, so the amounts stay readable when the tile has room only for the
// percentage. The result is empty when no part has text.
QString StatTileContent::tooltip() const {
    QStringList lines;
    if (delta && !delta->isEmpty()) lines.append(QStringLiteral("Change: ") + *delta);
    if (help && !help->isEmpty()) lines.append(*help);
    if (caption && !caption->isEmpty()) lines.append(*caption);
    return lines.join(QLatin1Char('\n'));
}

QString StatTileContent::accessibilityValue() const {
    if (!change) return value;
    // A delta that is present wins even when empty; the percentage stands in only when it is
    // absent. "$95" with "+$12 · +15%" and "vs previous 7 days" reads "$95, +$12 · +15% vs
    // previous 7 days".
    const QString changeText = delta ? *delta : QString::fromStdString(ComparisonText::signedPercent(*change));
    return value + QStringLiteral(", ") + changeText + QLatin1Char(' ') + comparisonLabel;
}

QString DeltaLabel::symbolName(double change) {
    // The finite test comes first because NaN fails both comparisons and would otherwise end up
    // with the down arrow. 0.004 gives "equal", while exactly -0.005 already gives an arrow.
    if (!std::isfinite(change) || std::abs(change) < 0.005) return QStringLiteral("equal");
    return change > 0 ? QStringLiteral("arrow.up.right") : QStringLiteral("arrow.down.right");
}

QString DeltaLabel::textFor(double change, const std::optional<QString>& text) {
    return text ? *text : QString::fromStdString(ComparisonText::signedPercent(change));
}

DeltaLabel::DeltaLabel(double change, const std::optional<QString>& text, QWidget* parent)
    : QWidget(parent),
      symbol_(new SymbolView(symbolName(change), 9, Ink(Palette::secondaryText))),
      text_(new TextLine(textFor(change, text), Typo::weighted(Typo::caption(), QFont::Medium), Ink(Palette::secondaryText))) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(symbol_, 0, Qt::AlignVCenter);
    layout->addWidget(text_, 0, Qt::AlignVCenter);
    setAccessibleName(text_->text());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DeltaLabel::setChange(double change, const std::optional<QString>& text) {
    symbol_->setName(symbolName(change));
    text_->setText(textFor(change, text));
    setAccessibleName(text_->text());
}

// The returned row has no parent yet, so the caller must place it in one. The row takes over
// `label`.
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

StatTile::StatTile(const StatTileContent& content, QWidget* parent)
    : CardSurface(16, parent),
      content_(content),
      title_(new TextLine(content.title, Typo::label(), Ink(Palette::secondaryText))),
      figure_(new TextLine(content.value, Typo::figureLarge(), Ink(Palette::primaryText))) {
    QVBoxLayout* column = contentLayout();
    column->setSpacing(8);

    title_->setElideMode(Qt::ElideRight);
    column->addWidget(title_);

    figure_->setMinimumScale(0.7);
    figure_->setElideMode(Qt::ElideRight);
    column->addWidget(figure_);

    // A change takes precedence over a footnote: with both present the footnote is not shown and
    // `footnote_` stays null.
    if (content.change) {
        changeChoice_ = new FittingChoice;
        const auto addLine = [this](DeltaLabel* label) {
            QWidget* line = changeLine(label, content_.comparisonLabel);
            // The search stops at direct children because the delta label holds a `TextLine` of
            // its own one level deeper, which must not be mistaken for the comparison.
            changeLines_.emplace_back(label, line->findChild<TextLine*>(QString(), Qt::FindDirectChildrenOnly));
            changeChoice_->addCandidate(line);
        };
        // The order matters: `setContent` and `changeLineShown` rely on the full text being
        // candidate 0 whenever there is a delta.
        if (content.delta) addLine(new DeltaLabel(*content.change, content.delta));
        addLine(new DeltaLabel(*content.change));
        column->addWidget(changeChoice_);
    } else if (content.footnote) {
        footnote_ = note(*content.footnote);
        column->addWidget(footnote_);
    } else {
        auto* none = new WrappingText(QStringLiteral("No earlier period"), Typo::caption(), Ink(Palette::secondaryText));
        none->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(none);
    }

    if (content.caption) {
        caption_ = note(*content.caption, 0.85);
        caption_->setObjectName(QStringLiteral("caption"));
        column->addWidget(caption_);
    }
    column->addStretch(1);
    describe();
}

// Help is left out because it appears only in the tooltip and has no widget, so it may come and go
// between updates.
bool StatTile::sameShape(const StatTileContent& a, const StatTileContent& b) {
    return a.change.has_value() == b.change.has_value() && a.delta.has_value() == b.delta.has_value() &&
           a.caption.has_value() == b.caption.has_value() && a.footnote.has_value() == b.footnote.has_value();
}

bool StatTile::setContent(const StatTileContent& content) {
    // A NaN change never compares equal to itself, so such content goes through the whole update
    // each time.
    if (content == content_) return true;
    if (!sameShape(content, content_)) return false;
    // Measured before `content_` is replaced, since the hint is computed from it; measured later,
    // the comparison at the end would miss a changed title or figure width.
    const QSize smallest = minimumSizeHint();
    content_ = content;
    title_->setText(content.title);
    figure_->setText(content.value);
    if (changeChoice_) {
        const bool hasDelta = content.delta.has_value();
        for (size_t index = 0; index < changeLines_.size(); ++index) {
            // The optional values read here and below are present because `sameShape` matched the
            // new content with what the widgets were built from.
            auto [label, comparison] = changeLines_[index];
            // The first candidate carries the delta text when there is one; the last the percentage alone.
            label->setChange(*content.change, hasDelta && index == 0 ? content.delta : std::nullopt);
            if (comparison) comparison->setText(content.comparisonLabel);
        }
        changeChoice_->refit();
    }
    if (footnote_) footnote_->setText(*content.footnote);
    if (caption_) caption_->setText(*content.caption);
    describe();
    if (minimumSizeHint() != smallest) updateGeometry();
    return true;
}

// Reads `content_`, so `setContent` calls it only after storing the new content.
void StatTile::describe() {
    setPlainToolTip(this, content_.tooltip());
    setAccessibleName(content_.title);
    setAccessibleDescription(content_.accessibilityValue());
}

QSize StatTile::minimumSizeHint() const {
    // The title, the figure at its smallest and the shorter change line, whole; notes and captions
    // are shortened.
    const QFontMetricsF title(Typo::label());
    QFont smallest = Typo::figureLarge();
    // The factor must match the figure's minimum scale in the constructor. Rounding down gives a
    // whole pixel size: 28 would become 19.
    smallest.setPixelSize(static_cast<int>(std::floor(smallest.pixelSize() * 0.7)));
    double width = std::max(title.horizontalAdvance(content_.title), QFontMetricsF(smallest).horizontalAdvance(content_.value));
    if (changeChoice_) width = std::max<double>(width, changeChoice_->minimumSizeHint().width());
    const QMargins margins = contentLayout()->contentsMargins();
    return {static_cast<int>(std::ceil(width)) + margins.left() + margins.right(), CardSurface::minimumSizeHint().height()};
}

// Without a delta, the percentage line is candidate 0 but is reported as 1, so a result means the
// same for either shape.
int StatTile::changeLineShown() const {
    if (!changeChoice_) return -1;
    // Without a delta the only candidate is the percentage line.
    return content_.delta ? changeChoice_->shownIndex() : 1;
}

}  // namespace quendar::app
