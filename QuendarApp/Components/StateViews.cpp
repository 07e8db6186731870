#include "Components/StateViews.h"

#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Style/Typography.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quendar::app {

namespace SettingsLink {

namespace {
std::function<void()>& opener() {
    static std::function<void()> stored;
    return stored;
}
}  // namespace

void setOpener(std::function<void()> newOpener) { opener() = std::move(newOpener); }

void open() {
    if (opener()) opener()();
}

}  // namespace SettingsLink

namespace {

QPushButton* borderedButton(const QString& title) {
    auto* button = new QPushButton(withoutMnemonics(title));
    button->setAutoDefault(false);
    button->setFont(Typo::body());
    return button;
}

// Wrapping text that asks for its natural width up to a readable measure, so a short heading stays
// on one line and a long description fills the measure; it still narrows in a narrow panel. A path
// in it (a word with a slash, such as a log folder) stays whole on one line wherever the width has
// room for it: the measure widens to the longest such word, and the breaks that a slash or a hyphen
// would offer inside it are taken away while it fits.
class MeasuredText final : public WrappingText {
public:
    MeasuredText(const QString& text, const QFont& font, Ink tone, int measure)
        : WrappingText(text, font, tone), original_(WrappingText::text()), joined_(joinedPaths(original_)), measure_(measure) {
        setAlignment(Qt::AlignHCenter);
    }
    QSize sizeHint() const override {
        const int width = widest();
        return {width, heightForWidth(width)};
    }
    // Centred, it is given its hint's width, not the column's: the column must ask for the height
    // at that width, or a description that wraps at the measure loses its last lines.
    int heightForWidth(int width) const override {
        const int used = std::min(width, widest());
        const QRect bounds = QFontMetrics(font()).boundingRect(QRect(0, 0, std::max(used, 1), 100000),
                                                               Qt::AlignHCenter | Qt::TextWordWrap, shownAt(used));
        return bounds.height();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        const QString wanted = shownAt(width());
        if (text() != wanted) WrappingText::setText(wanted);
        WrappingText::resizeEvent(event);
    }

private:
    static bool isPath(const QString& word) { return word.contains(QLatin1Char('/')); }

    // Every path with a word joiner after each slash and hyphen: no line break inside it.
    static QString joinedPaths(const QString& text) {
        QStringList words = text.split(QLatin1Char(' '));
        for (QString& word : words) {
            if (!isPath(word)) continue;
            QString joined;
            for (qsizetype index = 0; index < word.size(); ++index) {
                joined.append(word[index]);
                const bool breaks = word[index] == QLatin1Char('/') || word[index] == QLatin1Char('-');
                if (breaks && index + 1 < word.size()) joined.append(QChar(0x2060));
            }
            word = joined;
        }
        return words.join(QLatin1Char(' '));
    }

    double longestPath() const {
        const QFontMetricsF metrics(font());
        double longest = 0;
        for (const QString& word : original_.split(QLatin1Char(' ')))
            if (isPath(word)) longest = std::max(longest, metrics.horizontalAdvance(word));
        return std::ceil(longest) + 1;
    }

    // The paths kept whole while the width takes the longest; broken where they must be otherwise.
    QString shownAt(int width) const { return width >= longestPath() ? joined_ : original_; }

    int widest() const {
        const int natural = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(original_))) + 1;
        return std::min(natural, std::max(measure_, static_cast<int>(longestPath())));
    }

    QString original_;
    QString joined_;
    int measure_;
};

// Symbol, heading, description and a row for the actions, centred in at least 360 points.
QHBoxLayout* buildUnavailableLayout(QWidget* owner, const QString& symbol, const QString& title, const QString& message,
                                    Ink headingTone) {
    owner->setMinimumHeight(EmptyStateView::minimumHeight);
    // It takes the height it is offered (a page gives the visible height) and centres in it.
    owner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);

    auto* image = new SymbolView(symbol, 40, headingTone.color == Palette::primaryText ? Ink(Palette::tertiaryText) : headingTone);
    column->addWidget(image, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    const int measure = EmptyStateView::readableWidth(Typo::body());
    auto* heading = new MeasuredText(title, Typo::weighted(Typo::system(17), QFont::DemiBold), headingTone, measure);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addSpacing(6);

    auto* description = new MeasuredText(message, Typo::body(), Ink(Palette::secondaryText), measure);
    column->addWidget(description, 0, Qt::AlignHCenter);
    column->addSpacing(14);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    column->addLayout(actions);
    column->setAlignment(actions, Qt::AlignHCenter);
    column->addStretch(1);
    owner->setAccessibleName(title);
    owner->setAccessibleDescription(message);
    return actions;
}

}  // namespace

int EmptyStateView::readableWidth(const QFont& font) {
    // About 64 characters of running text: the width of an average letter or space, times 64.
    const QString sample = QStringLiteral("the quick brown fox jumps over a lazy dog");
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(sample) / sample.size() * 64));
}

EmptyStateView::EmptyStateView(const QString& title, const QString& message, const QString& symbol,
                               const std::optional<QString>& actionTitle, std::function<void()> action, bool showsSettingsLink,
                               QWidget* parent)
    : QWidget(parent) {
    QHBoxLayout* actions = buildUnavailableLayout(this, symbol, title, message, Ink(Palette::primaryText));
    if (actionTitle && action) {
        QPushButton* button = borderedButton(*actionTitle);
        connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
        actions->addWidget(button);
    }
    if (showsSettingsLink) {
        QPushButton* link = borderedButton(QStringLiteral("Open Settings\u2026"));
        connect(link, &QPushButton::clicked, this, [] { SettingsLink::open(); });
        actions->addWidget(link);
    }
}

QList<QPushButton*> EmptyStateView::actionButtons() const { return findChildren<QPushButton*>(); }

ErrorStateView::ErrorStateView(const QString& message, std::function<void()> retry, QWidget* parent) : QWidget(parent) {
    QHBoxLayout* actions = buildUnavailableLayout(this, QStringLiteral("exclamationmark.triangle"),
                                                  QStringLiteral("Couldn't load this view"), message, Ink(Palette::secondaryText));
    retry_ = borderedButton(QStringLiteral("Try again"));
    connect(retry_, &QPushButton::clicked, this, [retry = std::move(retry)] {
        if (retry) retry();
    });
    actions->addWidget(retry_);
}

}  // namespace quendar::app
