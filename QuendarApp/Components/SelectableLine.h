#pragma once
// One line of plain text the user can select and copy (an id): cut in the middle to its width while
// it rests, whole (and scrollable) while it has focus, so a selection or a copy takes the whole text.

#include "Style/Palette.h"

#include <QLineEdit>

namespace quendar::app {

class SelectableLine final : public QLineEdit {
    Q_OBJECT

public:
    SelectableLine(const QString& text, const QFont& font, Ink tone, QWidget* parent = nullptr);

    QString wholeText() const { return whole_; }
    // What the line shows now.
    QString displayedText() const { return QLineEdit::text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();
    void applyTone();

    QString whole_;
    Ink tone_;
    bool applying_ = false;
};

}  // namespace quendar::app
