#include "Components/ScrollFocusRing.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QWidget>

#include "Style/ControlStyle.h"

namespace quendar::app::ScrollFocusRing {

namespace {

const QString kRingName = QStringLiteral("qm.scrollFocusRing");

// Drawn over the page, never in the way of the pointer.
class Ring final : public QWidget {
public:
    explicit Ring(QAbstractScrollArea* area) : QWidget(area), area_(area), viewport_(area->viewport()) {
        setObjectName(kRingName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        area->installEventFilter(this);
        area->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The area and its viewport are only compared here: while the area is destroyed, itself no
        // scrolling area any more, they still send events. A click in the page: the pointer, not
        // the keys, has it now.
        if (watched == viewport_ && event->type() == QEvent::MouseButtonPress) hide();
        if (watched == area_) {
            switch (event->type()) {
                case QEvent::FocusIn: {
                    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
                        setGeometry(parentWidget()->rect());
                        raise();
                        show();
                    }
                    break;
                }
                case QEvent::FocusOut:
                case QEvent::MouseButtonPress:
                    hide();
                    break;
                case QEvent::Resize:
                    setGeometry(parentWidget()->rect());
                    break;
                default:
                    break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintFocusRing(painter, *this, QRectF(rect()), 4);
    }

private:
    const QObject* area_;
    const QObject* viewport_;
};

}  // namespace

void attach(QAbstractScrollArea* area) {
    if (area == nullptr || area->findChild<QWidget*>(kRingName, Qt::FindDirectChildrenOnly) != nullptr) return;
    new Ring(area);
}

bool shows(const QAbstractScrollArea* area) {
    const auto* ring = area == nullptr ? nullptr : area->findChild<QWidget*>(kRingName, Qt::FindDirectChildrenOnly);
    return ring != nullptr && ring->isVisible();
}

}  // namespace quendar::app::ScrollFocusRing
