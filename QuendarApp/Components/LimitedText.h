#pragma once
// Plain text that wraps onto at most a given number of lines and, when longer, is shortened at
// the end or in the middle so the lines hold it: titles and names from the logs that may run long.

#include "Style/Palette.h"

#include <QWidget>

namespace quendar::app {

class LimitedText : public QWidget {
    Q_OBJECT

public:
    LimitedText(const QString& text, const QFont& font, Ink tone, int maximumLines, Qt::TextElideMode elide,
                QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setTone(Ink tone);
    void setAlignment(Qt::Alignment alignment);
    // The size hint's width at most this: a long text still asks for no more than a readable measure.
    void setNaturalWidthLimit(int width);

    // The lines drawn at a width.
    QStringList lines(int width) const;
    // The lines as drawn now.
    QStringList displayedLines() const { return lines(width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The text wrapped at the width, every line.
    QStringList wrapped(const QString& text, double width) const;
    QStringList fitLines(int width) const;

    // The lines at the last width asked for: layouts ask a width's height again and again, and
    // each asking would shape the text anew.
    struct Fitted {
        int width = -1;
        QString text;
        QFont font;
        QStringList lines;
    };
    mutable Fitted fitted_;

    QString text_;
    Ink tone_;
    int maximumLines_;
    Qt::TextElideMode elide_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    int naturalWidthLimit_ = 0;  // none
};

}  // namespace quendar::app
