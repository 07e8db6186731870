#pragma once
// What a screen's content area shows when there is nothing to draw: `EmptyStateView` (the data
// holds nothing to show, with an optional action and settings link) and `ErrorStateView` (loading
// failed, with "Try again"). Both centre a large symbol, a heading, a description and the actions.

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace quendar::app {

// The application's way to its settings window, set once by the shell; "Open Settings…" links
// call it (the shell opens the Data pane, where log folders are chosen).
namespace SettingsLink {
void setOpener(std::function<void()> opener);
void open();
}  // namespace SettingsLink

class EmptyStateView : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumHeight = 360;
    // The widest the heading and description run: a readable line of about 64 characters.
    static int readableWidth(const QFont& font);

    EmptyStateView(const QString& title, const QString& message, const QString& symbol,
                   const std::optional<QString>& actionTitle = std::nullopt, std::function<void()> action = {},
                   bool showsSettingsLink = false, QWidget* parent = nullptr);

    // The buttons of the actions row, in order (for tests and focus order).
    QList<QPushButton*> actionButtons() const;
};

class ErrorStateView : public QWidget {
    Q_OBJECT

public:
    ErrorStateView(const QString& message, std::function<void()> retry, QWidget* parent = nullptr);

    QPushButton* retryButton() const { return retry_; }

private:
    QPushButton* retry_;
};

}  // namespace quendar::app
