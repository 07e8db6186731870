#pragma once
// The containers every screen stacks: the card surface (padding, rounded fill, 1-point border),
// `Card` with its `CardHeader`, and the rows that set cards side by side at equal height.

#include "Style/Palette.h"

#include <QBoxLayout>
#include <QWidget>

#include <optional>

class QPainter;

namespace quendar::app {

class TextLine;
class WrappingText;

// Fill and border of a card, radius 12, the border drawn inside the edge.
void paintCardSurface(QPainter& painter, const QRectF& rect, Appearance appearance);

class CardSurface : public QWidget {
    Q_OBJECT

public:
    static constexpr int cornerRadius = 12;

    explicit CardSurface(int padding, QWidget* parent = nullptr);

    // The surface's own layout, inset by the padding; add the content here.
    QVBoxLayout* contentLayout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
};

// Title, optional subtitle and trailing controls of a card.
class CardHeader : public QWidget {
    Q_OBJECT

public:
    explicit CardHeader(const QString& title, const std::optional<QString>& subtitle = std::nullopt, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const std::optional<QString>& subtitle);
    // Replaces the trailing controls (nullptr: none). The header takes ownership.
    void setAccessory(QWidget* accessory);
    QWidget* accessory() const { return accessory_; }
    QString title() const;
    std::optional<QString> subtitle() const;
    // The title and the subtitle wrapped at a width of text (measured directly, so it holds before
    // the header is first shown).
    int textHeightForWidth(int width) const;

private:
    TextLine* title_;
    WrappingText* subtitle_;  // as many lines as it needs
    bool hasSubtitle_ = false;
    QString subtitleText_;  // as given, before the wrapping text keeps "%" with its number
    QHBoxLayout* row_;
    QWidget* accessory_ = nullptr;
};

class Card : public CardSurface {
    Q_OBJECT

public:
    static constexpr int padding = 20;
    static constexpr int spacing = 16;

    explicit Card(const QString& title, const std::optional<QString>& subtitle = std::nullopt, QWidget* parent = nullptr);

    CardHeader* header() const { return header_; }
    void setAccessory(QWidget* accessory) { header_->setAccessory(accessory); }
    // The body under the header; the card owns it.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

private:
    CardHeader* header_;
    QWidget* content_ = nullptr;
};

// Cards side by side, 16 apart, each stretched to the tallest one's height.
class EqualHeightRow : public QWidget {
    Q_OBJECT

public:
    explicit EqualHeightRow(QWidget* parent = nullptr);
    void addItem(QWidget* item);

private:
    QHBoxLayout* layout_;
};

// Side by side in an equal-height row, or stacked 16 apart; the owner decides which.
class AdaptiveRow : public QWidget {
    Q_OBJECT

public:
    explicit AdaptiveRow(bool stacked = false, QWidget* parent = nullptr);
    void addItem(QWidget* item);
    void setStacked(bool stacked);
    bool isStacked() const { return stacked_; }

private:
    QBoxLayout* layout_;
    bool stacked_;
};

}  // namespace quendar::app
