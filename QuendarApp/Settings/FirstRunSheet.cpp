/*
 * Builds the welcome card and steers its keyboard. The constructor stacks the icon, the titles, a
 * card with three points and two buttons that paint themselves. The start button calls the model,
 * while the quit button only emits quitRequested, so ending the application is left to whoever
 * listens. Keys handled by the card end in click() on one of the buttons, so mouse and keyboard
 * share one path. dataFolderText works without a card: its result is worded to be passed in as the
 * dataFolder of the constructor.
 */
#include "Settings/FirstRunSheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Components/Card.h"
#include "Components/SmallGraphics.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Settings/DataPaneRules.h"
#include "Style/Palette.h"
#include "Style/Typography.h"

namespace quendar::app {

namespace {

// With the sheet's fixed width of 480, the margins leave 480 - 2 * 28 = 424 for the card and the
// start button.
constexpr int kMargin = 28;
constexpr int kCardPadding = 16;
constexpr int kSymbolColumn = 26;
constexpr int kPointSpacing = 12;

// The default action: white text on the accent colour of the appearance, the full width of the card.
class ProminentButton final : public QPushButton {
public:
    ProminentButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
        setFont(Typo::weighted(Typo::body(), QFont::DemiBold));
        setMinimumHeight(32);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The base class's painting is not called, so a state has a look only if it is drawn here:
    // pressed darkens the fill, focus adds a ring.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Palette::accent.resolve(this);
        if (isDown()) fill = fill.darker(115);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        if (hasFocus()) {
            painter.setPen(QPen(Palette::accent.resolve(this).lighter(140), 2));
            painter.setBrush(Qt::NoBrush);
            // A pen 2 wide reaches 1 to either side of its path, so an inset of 1 keeps the whole
            // ring inside the widget, where it is not clipped.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
        }
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
};

// A borderless button in the label font and the secondary colour.
class QuietButton final : public QPushButton {
public:
    QuietButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
        setFont(Typo::label());
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    // Draws no background, so what lies behind the button shows through; pressing it changes only
    // the text colour.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor color = Palette::secondaryText.resolve(this);
        if (isDown()) color = Palette::primaryText.resolve(this);
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
        if (hasFocus()) {
            // Reached with Tab, it shows so, as the default button does.
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Palette::accent.resolve(this), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
    }
};

// One point: the symbol in a 26-point column, then the title over the detail; read as one.
QWidget* point(const QString& symbol, const QString& title, const QString& detail, QWidget* parent) {
    // The caller still has to put the returned row into a layout; the row owns the widgets made
    // here through Qt's parent links.
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(kPointSpacing);
    auto* column = new QWidget(row);
    column->setFixedWidth(kSymbolColumn);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addWidget(new SymbolView(symbol, 18, Ink(Palette::accent), column), 0, Qt::AlignHCenter | Qt::AlignTop);
    // The stretch takes the spare height, which keeps the symbol level with the title when the
    // detail wraps into several lines.
    columnLayout->addStretch(1);
    line->addWidget(column);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new TextLine(title, Typo::weighted(Typo::body(), QFont::DemiBold), Ink(Palette::primaryText), row));
    auto* detailText = new WrappingText(detail, Typo::label(), Ink(Palette::secondaryText), row);
    detailText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The width the layout gives it, which its height is asked for: a fixed width of its own may
    // differ from it, and the lines it wraps into are then cut.
    texts->addWidget(detailText);
    line->addLayout(texts, 1);
    row->setAccessibleName(title);
    row->setAccessibleDescription(detail);
    // points() finds the rows by this name, so the two strings have to stay the same.
    row->setObjectName(QStringLiteral("point"));
    return row;
}

}  // namespace

// Compares paths as text only, after normalising both, and never asks the disk. With the home
// "/home/me", both "/home/me/.local/share/QuendarMeter" and the same path with a trailing slash
// give the short "~" form.
QString FirstRunSheet::dataFolderText(const std::filesystem::path& databaseFolder, const std::string& home) {
    const std::filesystem::path usual = std::filesystem::path(home) / ".local" / "share" / "QuendarMeter";
    std::filesystem::path folder = databaseFolder.lexically_normal();
    // A normalised "/data/x/" keeps its last slash and so has an empty filename; parent_path()
    // then drops just that slash and gives "/data/x". The root folder is left as it is.
    if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path()) folder = folder.parent_path();
    // With an empty home the usual folder would be the relative ".local/share/QuendarMeter", which
    // must not be taken for the one in a home folder.
    if (!home.empty() && folder == usual.lexically_normal())
        return QStringLiteral("your data folder (~/.local/share/QuendarMeter)");
    return QStringLiteral("your data folder (%1)")
        .arg(QString::fromStdString(DataPaneRules::displayPath(folder.string(), home)));
}

// The model is kept by reference and used on a later click, so it has to outlive the card.
FirstRunSheet::FirstRunSheet(AppModel& model, const QString& dataFolder, QWidget* parent)
    : QWidget(parent), model_(model) {
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(20);

    column->addWidget(new AppIconView(88, this), 0, Qt::AlignHCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(8);
    auto* title = new TextLine(QStringLiteral("Welcome to QuendarMeter"), Typo::system(24, QFont::Bold),
                               Ink(Palette::primaryText), this);
    title->setAlignment(Qt::AlignCenter);
    titles->addWidget(title);
    auto* subtitle = new TextLine(QStringLiteral("Quendar Usage Meter"), Typo::label(), Ink(Palette::secondaryText), this);
    subtitle->setAlignment(Qt::AlignCenter);
    titles->addWidget(subtitle);
    auto* lead = new WrappingText(
        QStringLiteral("See what your Claude Code sessions use and what they would cost at API rates."), Typo::body(),
        Ink(Palette::secondaryText), this);
    lead->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    titles->addWidget(lead);
    column->addLayout(titles);

    auto* card = new CardSurface(kCardPadding, this);
    card->contentLayout()->setSpacing(16);
    card->contentLayout()->addWidget(point(
        QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("Reads your local session logs"),
        QStringLiteral("Usage records in ~/.claude/projects. Only token counts, models, times and tool names are kept; "
                       "your prompts and code are not stored."),
        card));
    card->contentLayout()->addWidget(
        point(QStringLiteral("lock"), QStringLiteral("Nothing leaves this computer"),
              QStringLiteral("QuendarMeter makes no network requests. The database lives in %1.").arg(dataFolder), card));
    card->contentLayout()->addWidget(point(QStringLiteral("dollarsign.circle"), QStringLiteral("Costs are estimates"),
                                           QStringLiteral("Priced at public API rates from an editable price book in "
                                                          "Settings."),
                                           card));
    column->addWidget(card);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    start_ = new ProminentButton(QStringLiteral("Start scanning"), this);
    start_->setDefault(true);
    buttons->addWidget(start_);
    quit_ = new QuietButton(QStringLiteral("Quit QuendarMeter"), this);
    buttons->addWidget(quit_, 0, Qt::AlignHCenter);
    column->addLayout(buttons);

    // The click only tells the model; the card does not hide or delete itself here. Having the
    // card as context ends the connection with it.
    connect(start_, &QPushButton::clicked, this, [this] { model_.completeFirstRun(); });
    connect(quit_, &QPushButton::clicked, this, &FirstRunSheet::quitRequested);
    setFocusPolicy(Qt::StrongFocus);
    // Focus given to the card lands on the start button, so code that shows the card needs only
    // setFocus() on the card itself.
    setFocusProxy(start_);
    setAccessibleName(QStringLiteral("Welcome to QuendarMeter"));
}

QList<QWidget*> FirstRunSheet::points() const {
    // The rows are children of the inner card, not of this widget, and are found because
    // findChildren searches all levels by default.
    return findChildren<QWidget*>(QStringLiteral("point"));
}

// Qt passes a key event up to the parent when the focused child ignores it, so this sees the keys
// that the buttons leave.
void FirstRunSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The button Tab moved to, so Return on "Quit" never starts a scan.
        (focusWidget() == quit_ ? quit_ : start_)->click();
        return;
    }
    // The application's own Quit command usually takes Ctrl+Q first; alone, the card answers it.
    if (event->matches(QKeySequence::Quit) ||
        (event->key() == Qt::Key_Q && event->modifiers() == Qt::ControlModifier)) {
        quit_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Tab on a button comes here because a child widget hands the request to its parent. The direction
// is ignored, since with two stops forward and back are the same move. From the start button focus
// goes to quit, and from anything else, or from no focus at all, to start. Returning true tells Qt
// that the move is done, so it does not look further.
bool FirstRunSheet::focusNextPrevChild(bool) {
    // Tab goes between the two buttons, never out to the dimmed window behind the card.
    (focusWidget() == start_ ? static_cast<QWidget*>(quit_) : start_)->setFocus(Qt::TabFocusReason);
    return true;
}

}  // namespace quendar::app
