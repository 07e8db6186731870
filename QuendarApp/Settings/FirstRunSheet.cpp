#include "Settings/FirstRunSheet.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "Components/Card.h"
#include "Components/SmallGraphics.h"
#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Model/AppModel.h"
#include "Style/Palette.h"
#include "Style/Typography.h"

namespace quendar::app {

namespace {

// One point: the symbol in a 26-point column, then the title over the wrapping detail.
QWidget* point(const QString& symbol, const QString& title, const QString& detail) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* column = new QWidget;
    column->setFixedWidth(26);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->addWidget(new SymbolView(symbol, 20, Ink(Palette::accent)), 0, Qt::AlignHCenter | Qt::AlignTop);
    columnLayout->addStretch();
    layout->addWidget(column);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new TextLine(title, Typo::weighted(Typo::body(), QFont::DemiBold)));
    auto* detailText = new WrappingText(detail, Typo::label(), Ink(Palette::secondaryText));
    detailText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    texts->addWidget(detailText);
    texts->addStretch();
    layout->addLayout(texts, 1);

    row->setAccessibleName(title + QStringLiteral(". ") + detail);
    return row;
}

}  // namespace

QString FirstRunSheet::dataFolderText(const QString& databaseFolder, const QString& home) {
    const QString usual = QDir(home).filePath(QStringLiteral(".local/share/QuendarMeter"));
    if (QDir::cleanPath(databaseFolder) == QDir::cleanPath(usual))
        return QStringLiteral("your data folder (~/.local/share/QuendarMeter)");
    return QStringLiteral("your data folder (%1)").arg(QDir::cleanPath(databaseFolder));
}

FirstRunSheet::FirstRunSheet(AppModel& model, const QString& dataFolder, QWidget* parent)
    : QWidget(parent), model_(model) {
    setFixedWidth(sheetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);

    layout->addWidget(new AppIconView(88), 0, Qt::AlignHCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(8);
    auto* title = new TextLine(QStringLiteral("Welcome to QuendarMeter"), Typo::system(24, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    titles->addWidget(title);
    auto* subtitle = new TextLine(QStringLiteral("Quendar Usage Meter"), Typo::label(), Ink(Palette::secondaryText));
    subtitle->setAlignment(Qt::AlignCenter);
    titles->addWidget(subtitle);
    auto* lead = new WrappingText(
        QStringLiteral("See what your Claude Code sessions use and what they would cost at API rates."), Typo::body(),
        Ink(Palette::secondaryText));
    lead->setAlignment(Qt::AlignHCenter);
    titles->addWidget(lead);
    layout->addLayout(titles);

    auto* points = new CardSurface(16);
    points->contentLayout()->setSpacing(16);
    points->contentLayout()->addWidget(point(
        QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("Reads your local session logs"),
        QStringLiteral("Usage records in ~/.claude/projects. Only token counts, models, times and tool names are "
                       "kept; your prompts and code are not stored.")));
    points->contentLayout()->addWidget(point(
        QStringLiteral("lock"), QStringLiteral("Nothing leaves this computer"),
        QStringLiteral("QuendarMeter makes no network requests. The database lives in %1.").arg(dataFolder)));
    points->contentLayout()->addWidget(point(
        QStringLiteral("dollarsign.circle"), QStringLiteral("Costs are estimates"),
        QStringLiteral("Priced at public API rates from an editable price book in Settings.")));
    layout->addWidget(points);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    start_ = new QPushButton(QStringLiteral("Start scanning"));
    start_->setDefault(true);
    start_->setMinimumHeight(32);
    start_->setFont(Typo::weighted(Typo::body(), QFont::DemiBold));
    start_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    buttons->addWidget(start_);
    quit_ = new QPushButton(QStringLiteral("Quit QuendarMeter"));
    quit_->setFlat(true);
    quit_->setFont(Typo::label());
    quit_->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(quit_, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);
    styleButtons();

    connect(start_, &QPushButton::clicked, this, [this] { model_.completeFirstRun(); });
    connect(quit_, &QPushButton::clicked, this, &FirstRunSheet::quitRequested);
    auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    quitKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(quitKey, &QShortcut::activated, this, &FirstRunSheet::quitRequested);
    setFocusPolicy(Qt::StrongFocus);
}

void FirstRunSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        start_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FirstRunSheet::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) styleButtons();
}

void FirstRunSheet::styleButtons() {
    // The light accent in both appearances: white text stays readable on it.
    const QColor accent = Palette::accent.resolve(Appearance::light);
    const QColor secondary = Palette::secondaryText.resolve(this);
    start_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 7px;"
                                         " padding: 6px 16px; } QPushButton:pressed { background: %2; }")
                              .arg(accent.name(), accent.darker(115).name()));
    quit_->setStyleSheet(
        QStringLiteral("QPushButton { color: rgba(%1, %2, %3, %4); border: none; background: transparent; padding: 4px; }")
            .arg(secondary.red())
            .arg(secondary.green())
            .arg(secondary.blue())
            .arg(secondary.alpha()));
}

}  // namespace quendar::app
