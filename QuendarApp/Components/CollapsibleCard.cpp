/*
 * Builds a card that folds its body away and keeps that state in the stored preferences. A click
 * or key press on the header reaches `toggle`, which only writes the flipped value; the change
 * listener then calls `applyStoredState`, the one place that updates the card. That method turns
 * the chevron, shows or hides the accessory and fades the body, at once during construction and
 * animated afterwards. Content and accessory may be set at any time, since their setters apply the
 * current state to the new widget.
 */
#include "Components/CollapsibleCard.h"

#include "Components/SymbolView.h"
#include "Components/ViewPreferences.h"
#include "Style/ControlStyle.h"
#include "Style/Motion.h"
#include "Style/Typography.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

namespace quendar::app {

namespace {
// The texts start 18 pixels from the left edge, chevron plus gap, and the size and placement code
// below all subtract or add this same sum.
constexpr int kChevron = 10;
constexpr int kChevronGap = 8;
}  // namespace

// Both children are placed by hand in `resizeEvent`, with no layout, so this class must report its
// own size hints and height.
CollapsibleHeaderButton::CollapsibleHeaderButton(const QString& title, const std::optional<QString>& subtitle, QWidget* parent)
    : QAbstractButton(parent),
      chevron_(new SymbolView(QStringLiteral("chevron.right"), kChevron, Ink(Palette::tertiaryText), this)),
      header_(new CardHeader(title, subtitle, this)) {
    // Strong focus takes the keyboard by Tab and by click, so a click on the row also brings up
    // the card's focus ring.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    setAccessibleDescription(QStringLiteral("Shows or hides this card"));
    // The children only draw; the button takes every click on its row.
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    header_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The subtitle wraps, so the height follows the width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The texts get the width left beside the chevron: at 318 pixels they wrap within 300. The result
// never falls below 10, the chevron's own height.
int CollapsibleHeaderButton::heightForWidth(int width) const {
    return std::max(header_->textHeightForWidth(width - kChevron - kChevronGap), kChevron);
}

bool CollapsibleHeaderButton::event(QEvent* event) {
    // The header is placed by hand, so a change of its size reaches the card only through here.
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    // The card draws the focus ring around the header, outside its chevron and texts.
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && parentWidget()) parentWidget()->update();
    return QAbstractButton::event(event);
}

// This and `minimumSizeHint` use the same sum over the header's own hints, so the chevron's share
// is reserved at either size.
QSize CollapsibleHeaderButton::sizeHint() const {
    const QSize header = header_->sizeHint();
    return {kChevron + kChevronGap + header.width(), std::max(header.height(), kChevron)};
}

QSize CollapsibleHeaderButton::minimumSizeHint() const {
    const QSize header = header_->minimumSizeHint();
    return {kChevron + kChevronGap + header.width(), std::max(header.height(), kChevron)};
}

void CollapsibleHeaderButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // The chevron sits level with the title line.
    const int titleHeight = static_cast<int>(QFontMetrics(Typo::cardTitle()).height());
    chevron_->move(0, (titleHeight - kChevron) / 2);
    header_->setGeometry(kChevron + kChevronGap, 0, width() - kChevron - kChevronGap, height());
}

// This changes only what assistive tools read. The chevron's angle is set separately in
// `applyStoredState`, where it may be animated.
void CollapsibleHeaderButton::setExpandedLook(bool expanded) {
    // The state, then the hint: Qt offers one description for both.
    setAccessibleDescription((expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed")) +
                             QStringLiteral(". Shows or hides this card"));
}

// The base class leaves painting pure virtual, so an override has to exist; chevron and header
// paint themselves as child widgets.
void CollapsibleHeaderButton::paintEvent(QPaintEvent*) {}

// `clicked` is emitted directly, without the base class's pressed state, so one key press means
// one toggle and no release is needed to finish it.
void CollapsibleHeaderButton::keyPressEvent(QKeyEvent* event) {
    // Return and Space toggle on key down, and again on every repeat while held.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// The release of a toggle key is swallowed because the press has already acted; the base class
// acts on the release of Space and must not see half of the pair.
void CollapsibleHeaderButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    QAbstractButton::keyReleaseEvent(event);
}

// The identifier "overview.daily" gives the key "card.overview.daily.collapsed". Changing this
// format would lose the states users have already stored.
QString CollapsibleCard::preferenceKey(const QString& cardIdentifier) {
    return QStringLiteral("card.") + cardIdentifier + QStringLiteral(".collapsed");
}

// The header row becomes item 0 of the content layout and the stretch item 1. `setContent` relies
// on this order. The listener is registered before the stored state is applied for the first time,
// without animation.
CollapsibleCard::CollapsibleCard(const QString& title, const std::optional<QString>& subtitle, const QString& cardIdentifier,
                                 QWidget* parent)
    : CardSurface(Card::padding, parent),
      identifier_(cardIdentifier),
      button_(new CollapsibleHeaderButton(title, subtitle)),
      headerRow_(new QHBoxLayout) {
    headerRow_->setContentsMargins(0, 0, 0, 0);
    headerRow_->setSpacing(8);
    headerRow_->addWidget(button_, 1, Qt::AlignTop);
    headerRow_->addSpacing(12);
    contentLayout()->addLayout(headerRow_);
    // The stretch takes up spare height, so the header stays at the top when the card is taller
    // than its content.
    contentLayout()->addStretch(1);
    connect(button_, &QAbstractButton::clicked, this, &CollapsibleCard::toggle);
    ViewPreferences::onChange(preferenceKey(identifier_), this, [this] { applyStoredState(true); });
    applyStoredState(false);
}

void CollapsibleCard::paintEvent(QPaintEvent* event) {
    CardSurface::paintEvent(event);
    if (!button_->hasFocus()) return;
    // In the card's padding around the header, so the ring never crosses the chevron or a letter.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF header = QRectF(button_->geometry()).adjusted(-focusMargin, -focusMargin, focusMargin, focusMargin);
    paintFocusRing(painter, *this, header, 4);
}

// `collapsed_` is left alone here. It changes in `applyStoredState` once the preference reports
// its new value, which keeps this card on the same path as others with the same identifier.
void CollapsibleCard::toggle() {
    ViewPreferences::setBool(preferenceKey(identifier_), !collapsed_);
}

void CollapsibleCard::setSubtitle(const std::optional<QString>& subtitle) { button_->header()->setSubtitle(subtitle); }

// The card owns the accessory and deletes the one it replaces, so earlier pointers to it become
// invalid. Passing null just removes it, and passing the current one again does nothing.
void CollapsibleCard::setAccessory(QWidget* accessory) {
    if (accessory_ == accessory) return;
    delete accessory_;
    accessory_ = accessory;
    if (accessory_) {
        headerRow_->addWidget(accessory_, 0, Qt::AlignTop);
        accessory_->setVisible(!collapsed_);
    }
}

// Ownership works as in `setAccessory`. Deleting the old body also takes it out of the layout, so
// index 1 is again the place between header row and stretch.
void CollapsibleCard::setContent(QWidget* content) {
    if (content_ == content) return;
    delete content_;
    content_ = content;
    if (content_) {
        contentLayout()->insertWidget(1, content_);
        content_->setVisible(!collapsed_);
    }
}

// The first call always goes through, even when the stored value equals the initial `collapsed_`,
// because chevron, description and spacing haven't been set yet. Later calls return early unless
// the value differs.
void CollapsibleCard::applyStoredState(bool animated) {
    const bool collapsed = ViewPreferences::boolValue(preferenceKey(identifier_), false);
    if (applied_ && collapsed == collapsed_) return;
    // Read before `applied_` is set: it is false only for the first call, so applying the initial
    // state doesn't count as a change.
    const bool changed = applied_;
    applied_ = true;
    collapsed_ = collapsed;
    button_->setExpandedLook(!collapsed);
    contentLayout()->setSpacing(collapsed ? 0 : Card::spacing);
    if (accessory_) accessory_->setVisible(!collapsed);

    // Starting from the present angle lets a toggle during a running turn continue from, say, 40
    // degrees without a jump back to 0 or 90.
    const double from = button_->chevron()->rotation();
    const double to = collapsed ? 0 : 90;
    if (!animated) {
        button_->chevron()->setRotation(to);
        if (content_) content_->setVisible(!collapsed);
    } else {
        // The animation callbacks hold guarded pointers, because the widgets they drive can be
        // deleted before the animation ends, for example by `setContent`.
        QPointer<SymbolView> chevron = button_->chevron();
        Motion::animate(this, Motion::standard, from, to, [chevron](double angle) {
            if (chevron) chevron->setRotation(angle);
        });
        if (content_) {
            QPointer<QWidget> body = content_;
            // When expanding, the body must be visible before the fade starts; when collapsing, it
            // stays visible until the fade is done.
            if (!collapsed) body->setVisible(true);
            auto* fade = new QGraphicsOpacityEffect(body);
            // Installing an effect deletes the widget's previous one, so an older fade still
            // running finds its guarded pointer null and stops changing the opacity.
            body->setGraphicsEffect(fade);
            QPointer<QGraphicsOpacityEffect> effect = fade;
            Motion::animate(
                this, Motion::standard, collapsed ? 1.0 : 0.0, collapsed ? 0.0 : 1.0,
                [effect](double opacity) {
                    if (effect) effect->setOpacity(opacity);
                },
                [this, body, collapsed] {
                    if (!body) return;
                    body->setGraphicsEffect(nullptr);
                    // A fade that ends after the user has toggled again must not decide
                    // visibility: a finished collapse would otherwise hide a body that has just
                    // been expanded.
                    if (collapsed_ == collapsed) body->setVisible(!collapsed);
                });
        }
    }
    // Sent without waiting for the fade, so on collapse the body can still be visible when
    // receivers run.
    if (changed) emit collapsedChanged(collapsed);
}

}  // namespace quendar::app
