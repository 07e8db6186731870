#pragma once
// A card whose body the user can hide. The state lives in the user defaults under
// "card.<identifier>.collapsed" (default expanded), is written only by the card's own header, and
// every card built on the same identifier follows it. Collapsed, the card keeps its title, subtitle
// and chevron; the accessory and the body go.

#include "Components/Card.h"

#include <QAbstractButton>

#include <optional>

class QGraphicsOpacityEffect;

namespace quendar::app {

class CardHeader;
class SymbolView;

// The header of a collapsible card: chevron, title and subtitle; the whole row toggles.
class CollapsibleHeaderButton : public QAbstractButton {
    Q_OBJECT

public:
    CollapsibleHeaderButton(const QString& title, const std::optional<QString>& subtitle, QWidget* parent = nullptr);

    CardHeader* header() const { return header_; }
    SymbolView* chevron() const { return chevron_; }
    void setExpandedLook(bool expanded);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SymbolView* chevron_;
    CardHeader* header_;
};

class CollapsibleCard : public CardSurface {
    Q_OBJECT

public:
    CollapsibleCard(const QString& title, const std::optional<QString>& subtitle, const QString& cardIdentifier,
                    QWidget* parent = nullptr);

    static QString preferenceKey(const QString& cardIdentifier);

    QString cardIdentifier() const { return identifier_; }
    bool isCollapsed() const { return collapsed_; }
    // What the header button does: flips the stored state (animated unless motion is reduced).
    void toggle();

    void setSubtitle(const std::optional<QString>& subtitle);
    void setAccessory(QWidget* accessory);
    void setContent(QWidget* content);
    QWidget* accessory() const { return accessory_; }
    QWidget* content() const { return content_; }
    CollapsibleHeaderButton* headerButton() const { return button_; }

    // How far the header's focus ring stands off the header, in the card's padding.
    static constexpr int focusMargin = 4;

signals:
    void collapsedChanged(bool collapsed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyStoredState(bool animated);

    QString identifier_;
    CollapsibleHeaderButton* button_;
    QHBoxLayout* headerRow_;
    QWidget* accessory_ = nullptr;
    QWidget* content_ = nullptr;
    bool collapsed_ = false;
    bool applied_ = false;
};

}  // namespace quendar::app
