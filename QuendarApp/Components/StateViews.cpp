#include "Components/StateViews.h"

#include "Components/SymbolView.h"
#include "Components/TextLine.h"
#include "Style/Typography.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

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

// Symbol, heading, description and a row for the actions, centred in at least 360 points.
QHBoxLayout* buildUnavailableLayout(QWidget* owner, const QString& symbol, const QString& title, const QString& message,
                                    Ink headingTone) {
    owner->setMinimumHeight(EmptyStateView::minimumHeight);
    owner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);

    auto* image = new SymbolView(symbol, 40, headingTone.color == Palette::primaryText ? Ink(Palette::tertiaryText) : headingTone);
    column->addWidget(image, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    auto* heading = new WrappingText(title, Typo::weighted(Typo::system(17), QFont::DemiBold), headingTone);
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    column->addSpacing(6);

    auto* description = new WrappingText(message, Typo::body(), Ink(Palette::secondaryText));
    description->setAlignment(Qt::AlignHCenter);
    column->addWidget(description);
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
