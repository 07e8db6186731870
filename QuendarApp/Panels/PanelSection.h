#pragma once
// The frame of every section of the filters panel (a title row with optional link-styled actions
// over the content) and the check-box row of its model, project and branch lists.

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace quendar::app {

class TextLinkButton;

class PanelSection : public QWidget {
    Q_OBJECT

public:
    explicit PanelSection(const QString& title, QWidget* parent = nullptr);

    QString title() const { return title_; }
    // A header action on the trailing side of the title row.
    TextLinkButton* addAction(const QString& title, const QString& accessibleName, std::function<void()> action);
    // Where the section's content goes, under the title row.
    QVBoxLayout* contentLayout() const { return content_; }

private:
    QString title_;
    QHBoxLayout* header_;
    QVBoxLayout* content_;
};

// A check box, the title (shortened as asked when narrow) and an amount at its natural size.
// Clicking anywhere on the row flips it; `flipped` says what the user asked for, and the row
// shows what it is told, so it always shows the filter, never its own guess.
class CheckRow : public QAbstractButton {
    Q_OBJECT

public:
    CheckRow(const QString& title, const std::optional<QString>& detail, bool isOn, const QString& help,
             Qt::TextElideMode truncation, QWidget* parent = nullptr);

    QString title() const { return title_; }
    std::optional<QString> detail() const { return detail_; }
    bool isOn() const { return isChecked(); }
    void setOn(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void flipped(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    QString title_;
    std::optional<QString> detail_;
    Qt::TextElideMode truncation_;
};

}  // namespace quendar::app
