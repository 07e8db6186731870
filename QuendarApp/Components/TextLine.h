#pragma once
// Text widgets that never read their text as markup (names from the logs reach them) and take their
// colour from a palette tone resolved against their own palette: `TextLine` for one line, shortened
// or shrunk when narrow; `WrappingText` for text that wraps onto as many lines as it needs.

#include "Style/Palette.h"

#include <QLabel>
#include <QWidget>

namespace quendar::app {

// Help text for a widget, always read as plain text; an empty text removes it.
void setPlainToolTip(QWidget* widget, const QString& text);
// The tooltip markup that shows `text` as it stands (empty for an empty text).
QString plainToolTip(const QString& text);
// A menu or button title with every "&" doubled, so none becomes a shortcut mark.
QString withoutMnemonics(QString title);

class TextLine : public QWidget {
    Q_OBJECT

public:
    explicit TextLine(const QString& text = {}, const QFont& font = QFont(), Ink tone = Ink(Palette::primaryText),
                      QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    void setTone(Ink tone);
    Ink tone() const { return tone_; }
    // How the line gives way when narrower than its text (none: it keeps its width).
    void setElideMode(Qt::TextElideMode mode);
    // The font may shrink to this share of its size before the text is shortened.
    void setMinimumScale(double scale);
    // No line limit: the text takes as many lines as its width needs, breaking inside a word only
    // where the word alone is wider than the line. Nothing is shortened or shrunk.
    void setWrapsLines(bool wraps);
    void setStrikeOut(bool strikeOut);
    void setAlignment(Qt::Alignment alignment);

    // The text and font as drawn at the current width (after shrinking and shortening).
    QString displayedText() const;
    QFont displayedFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wraps_; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The font and text drawn at a width, kept until the text, font, width or fitting rules change:
    // measuring and shortening shape the text, and a shown screen repaints its lines unchanged.
    struct Fitted {
        int width = -1;
        QFont font;
        QFont fitted;
        QString shown;
    };

    const Fitted& fitted() const;
    void forgetFitting();
    QFont fittedFont() const;
    QString fittedText(const QFont& fitted) const;

    mutable Fitted fitted_;
    // The size hint for the text and font it was measured with: layouts and neighbours ask often.
    mutable QSize hint_;
    mutable QString hintText_;
    mutable QFont hintFont_;
    QString text_;
    Ink tone_;
    Qt::TextElideMode elideMode_ = Qt::ElideNone;
    double minimumScale_ = 1.0;
    bool wraps_ = false;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

// The two shared text styles: a label (the label font, secondary colour) and a figure (the given
// font with its equal-width digits, primary colour).
TextLine* labelStyled(const QString& text, QWidget* parent = nullptr);
TextLine* figureStyled(const QString& text, const QFont& font, QWidget* parent = nullptr);

class WrappingText : public QLabel {
    Q_OBJECT

public:
    explicit WrappingText(const QString& text = {}, const QFont& font = QFont(), Ink tone = Ink(Palette::primaryText),
                          QWidget* parent = nullptr);

    void setTone(Ink tone);
    // Also keeps a number and its percent sign on one line: "about 80 %" never wraps before "%".
    void setText(const QString& text);

    // Kept for the last width asked: a layout asks the same width's height again and again.
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyTone();

    struct Height {
        int width = -1;
        QString text;
        QFont font;
        QMargins margins;
        int height = 0;
    };
    mutable Height height_;

    Ink tone_;
    bool applying_ = false;
};

}  // namespace quendar::app
