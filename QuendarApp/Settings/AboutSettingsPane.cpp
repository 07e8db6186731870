/*
 * Builds a fixed page of texts and graphics entirely in the constructor, where the order of the
 * calls is the order on screen, from top to bottom. A column layout holds the icon, the names, the
 * description and a tinted box whose grid lists the promises. Widgets are created without a parent
 * and pass to the pane, or to the box, as they are laid out.
 */
#include "Settings/AboutSettingsPane.h"

#include "Components/SmallGraphics.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Style/Palette.h"
#include "Style/Typography.h"
#include "Support/AppVersion.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quendar::app {

namespace {

// The promises' box: a wash of the accent colour in a rounded rectangle.
class PromiseBox final : public QWidget {
public:
    // The box paints its own background in paintEvent, so no style sheet background is asked for
    // beneath it.
    PromiseBox() { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        // The colour is resolved at each paint rather than stored, so a repaint uses what the
        // palette gives at that moment.
        painter.fillPath(shape, Palette::accentWash.resolve(this));
    }
};

// Returns the line it was given, so a new line can be aligned and added in one expression.
TextLine* centred(TextLine* line) {
    line->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return line;
}

}  // namespace

AboutSettingsPane::AboutSettingsPane(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(minimumPaneHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    column->addWidget(new AppIconView(96), 0, Qt::AlignHCenter);

    // A nested layout keeps the names 4 pixels apart, while the column separates its other items
    // by 16.
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    names->addWidget(centred(new TextLine(QStringLiteral("QuendarMeter"), Typo::system(22, QFont::Bold))));
    names->addWidget(centred(new TextLine(QStringLiteral("Quendar Usage Meter"), Typo::body(), Ink(Palette::secondaryText))));
    names->addWidget(centred(new TextLine(QStringLiteral("Version ") + QString::fromStdString(AppVersion::display()),
                                          Typo::label(), Ink(Palette::secondaryText))));
    column->addLayout(names);

    auto* description = new WrappingText(
        QStringLiteral("A usage tracker for Claude Code: tokens, estimated cost and insights from the session logs on this computer."),
        Typo::body());
    description->setAlignment(Qt::AlignHCenter);
    column->addWidget(description);

    auto* promises = new PromiseBox;
    // Installed on the box, so the symbols and texts added to it become the box's children.
    auto* grid = new QGridLayout(promises);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    const struct {
        const char* symbol;
        const char* text;
    } rows[] = {
        {"lock", "Everything stays on this computer."},
        {"wifi.slash", "QuendarMeter makes no network requests of any kind."},
        {"dollarsign.circle", "Costs are estimates at public API rates."},
    };
    // The row number in the grid: the symbol goes in column 0 and its text in column 1. A further
    // promise needs only another entry in the array.
    int index = 0;
    for (const auto& promise : rows) {
        grid->addWidget(new SymbolView(QString::fromLatin1(promise.symbol), 14), index, 0, Qt::AlignCenter);
        grid->addWidget(new TextLine(QString::fromUtf8(promise.text), Typo::body()), index, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++index;
    }
    // The text column takes the spare width, which keeps the texts next to their symbols.
    grid->setColumnStretch(1, 1);
    column->addWidget(promises);
    // Takes the height left over, so the content stays at the top of a taller pane.
    column->addStretch(1);
}

}  // namespace quendar::app
