/*
 * Lays out one finding as a row: severity mark, texts with an optional "Show me" link, an optional
 * figure and a control to dismiss or restore it. The constructor decides once which of these parts
 * exist, from the insight, the compact flag and the dismissal mode; afterwards only the hover
 * state changes. The button and the context menu both lead to dismissOrRestore(), which passes the
 * insight's id to the model, and the link hands the insight's action to the model.
 */
#include "Components/InsightRow.h"

#include "Components/LimitedText.h"
#include "Components/SmallComponents.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Style/Symbols.h"
#include "Style/Typography.h"
#include "Support/QtText.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quendar::app {

namespace {

// The severity's symbol on a faint disc of its colour.
class SeverityMark : public QWidget {
public:
    // The mark is only painted, so the accessible name is what tells a screen reader the severity.
    explicit SeverityMark(const InsightSeverityStyle& style, QWidget* parent = nullptr) : QWidget(parent), style_(style) {
        setFixedSize(22, 22);
        setAccessibleName(style.accessibilityLabel);
    }

protected:
    // Colours are resolved against the palette at each paint, so a repaint picks up a changed
    // palette. The symbol is centred: 4.5 + 13 + 4.5 fills the 22 of the disc.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Ink(style_.color, 0.12).resolve(palette()));
        painter.drawEllipse(QRectF(rect()));
        Symbols::paint(painter, QRectF(4.5, 4.5, 13, 13), style_.symbol, style_.color.resolve(palette()));
    }

private:
    InsightSeverityStyle style_;
};

// The borderless "xmark" that shows only while the pointer is over its row; it keeps its place.
class DismissButton : public QAbstractButton {
public:
    explicit DismissButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        // Reachable with the Tab key, while a click does not move the focus here.
        setFocusPolicy(Qt::TabFocus);
    }
    // Changes only what is painted. The widget itself is never hidden, so the layout does not
    // shift and the Tab key can still reach it.
    void setShown(bool shown) {
        shown_ = shown;
        update();
    }
    bool isShown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent*) override {
        // Keyboard focus also reveals the symbol, since a user tabbing through the rows has no
        // pointer over them.
        if (!shown_ && !hasFocus()) return;
        QPainter painter(this);
        Symbols::paint(painter, QRectF(5, 5, 10, 10), QStringLiteral("xmark"), Palette::secondaryText.resolve(palette()));
    }

private:
    bool shown_ = false;
};

}  // namespace

// Notice and warning share the accent colour and differ by symbol and label. The return after the
// switch covers a value outside the enumerators and treats it as info.
InsightSeverityStyle InsightSeverityStyle::of(InsightSeverity severity) {
    switch (severity) {
        case InsightSeverity::info:
            return {QStringLiteral("sparkle"), Palette::secondaryText, QStringLiteral("Info")};
        case InsightSeverity::notice:
            return {QStringLiteral("exclamationmark"), Palette::accent, QStringLiteral("Worth a look")};
        case InsightSeverity::warning:
            return {QStringLiteral("exclamationmark.triangle.fill"), Palette::accent, QStringLiteral("Warning")};
    }
    return {QStringLiteral("sparkle"), Palette::secondaryText, QStringLiteral("Info")};
}

// An empty dismissal also differs from restore, so a row without a control still offers the link;
// only rows that can be restored withhold it.
bool InsightRow::offersShowMe(const Insight& insight, std::optional<Dismissal> dismissal) {
    return insight.action.has_value() && dismissal != Dismissal::restore;
}

// Compact rows drop the evidence and the figure, and show the detail in the smaller label style on
// two lines instead of four.
InsightRow::InsightRow(AppModel& model, const Insight& insight, bool compact, std::optional<Dismissal> dismissal, QWidget* parent)
    : QWidget(parent), model_(model), insight_(insight), dismissal_(dismissal) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new SeverityMark(InsightSeverityStyle::of(insight.severity)), 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    const auto limited = [&texts](const std::string& text, const QFont& font, PaletteColor tone, int lines) {
        auto* label = new LimitedText(qtText(text), font, Ink(tone), lines, Qt::ElideRight);
        label->setNaturalWidthLimit(420);
        texts->addWidget(label);
    };
    limited(insight.title, Typo::weighted(Typo::body(), QFont::DemiBold), Palette::primaryText, 2);
    limited(insight.detail, compact ? Typo::label() : Typo::body(), Palette::secondaryText, compact ? 2 : 4);
    if (!compact && insight.evidence) limited(*insight.evidence, Typo::caption(), Palette::secondaryText, 2);
    if (offersShowMe(insight, dismissal)) {
        showMe_ = new CardLink(QStringLiteral("Show me"), [this] {
            if (insight_.action) model_.apply(*insight_.action);
        });
        texts->addSpacing(2);
        texts->addWidget(showMe_, 0, Qt::AlignLeft);
    }
    // The stretch of 1 gives the texts the spare width, which pushes the figure and the control to
    // the right edge.
    row->addLayout(texts, 1);
    row->addSpacing(12);
    if (!compact && insight.figure) row->addWidget(figureStyled(qtText(*insight.figure), Typo::figureSmall()), 0, Qt::AlignTop);
    // With an empty dismissal neither branch runs and the row has no control.
    if (dismissal == Dismissal::dismiss) {
        auto* button = new DismissButton;
        setPlainToolTip(button, QStringLiteral("Dismiss this finding"));
        button->setAccessibleName(QStringLiteral("Dismiss ") + qtText(insight.title));
        connect(button, &QAbstractButton::clicked, this, &InsightRow::dismissOrRestore);
        control_ = button;
        row->addWidget(button, 0, Qt::AlignTop);
    } else if (dismissal == Dismissal::restore) {
        auto* button = new QPushButton(QStringLiteral("Restore"));
        button->setFont(Typo::caption());
        setPlainToolTip(button, QStringLiteral("Show this finding again"));
        connect(button, &QAbstractButton::clicked, this, &InsightRow::dismissOrRestore);
        control_ = button;
        row->addWidget(button, 0, Qt::AlignTop);
    }
    setAccessibleName(qtText(insight.title));
    setAccessibleDescription(qtText(insight.detail));
}

// Comparing the optional with a value is false when it is empty, so without a dismissal mode this
// does nothing.
void InsightRow::dismissOrRestore() {
    if (dismissal_ == Dismissal::dismiss) model_.dismissInsight(insight_.id);
    if (dismissal_ == Dismissal::restore) model_.restoreInsight(insight_.id);
}

// The cast yields null for the Restore button and for a row without a control, so Restore stays
// visible regardless of the pointer. DismissButton has no Q_OBJECT macro, which rules out
// qobject_cast.
void InsightRow::setHovered(bool hovered) {
    hovered_ = hovered;
    if (auto* button = dynamic_cast<DismissButton*>(control_)) button->setShown(hovered);
}

// Moving on to a child widget does not send the row a leave event, so the dismiss symbol stays
// while the pointer travels to it.
void InsightRow::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void InsightRow::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

// Offers the same action as the row's control, and no menu where there is none.
void InsightRow::contextMenuEvent(QContextMenuEvent* event) {
    if (!dismissal_) return;
    QMenu menu(this);
    menu.addAction(dismissal_ == Dismissal::dismiss ? QStringLiteral("Dismiss") : QStringLiteral("Restore"), this,
                   &InsightRow::dismissOrRestore);
    menu.exec(event->globalPos());
}

}  // namespace quendar::app
