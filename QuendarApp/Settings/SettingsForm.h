#pragma once
// The grouped form the settings panes are made of: sections with an optional header over a
// rounded group of rows (hairlines between them) and an optional footer under it, stacked in a
// scroll area on the pane background.

#include <QHash>
#include <QScrollArea>
#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QVBoxLayout;

namespace quendar::app {

class WrappingText;

// A switch of a settings pane: a box without a title of its own, for a row that shows the title at
// its leading edge and the box at its trailing edge, as every pane's controls stand.
QCheckBox* formSwitch(const QString& title, QWidget* parent = nullptr);
// That row: the title, a stretch and the control.
QHBoxLayout* switchLine(const QString& title, QWidget* control);

class FormSection : public QWidget {
    Q_OBJECT

public:
    // An empty header shows none.
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);

    // A row of the group; its own layout decides what it holds.
    void addRow(QWidget* row);
    // A row with the label on the leading side and the value on the trailing side, at its own
    // width or (`fill`) taking the rest of the row.
    QWidget* addLabeledRow(const QString& label, QWidget* value, bool fill = false);
    // The text under the group; an empty text hides it. Rich text is for fixed texts only.
    void setFooter(const QString& text, Qt::TextFormat format = Qt::PlainText);
    QString footer() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* rows_;
    QHash<QWidget*, QWidget*> dividers_;  // row -> the hairline above it
    WrappingText* footer_;
    int rowCount_ = 0;
};

class SettingsForm : public QScrollArea {
    Q_OBJECT

public:
    explicit SettingsForm(int minimumHeight, QWidget* parent = nullptr);

    void addSection(FormSection* section);
    // Under the last section (a status line).
    void addTrailing(QWidget* widget);

    // The form wants the height of all its sections at a width, its minimum at least; the
    // settings window takes it, and scrolls the form only where the screen is too short.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QVBoxLayout* column_;
};

}  // namespace quendar::app
