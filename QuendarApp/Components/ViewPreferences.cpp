#include "Components/ViewPreferences.h"

#include <QCoreApplication>
#include <QHash>
#include <QVariant>

namespace quendar::app::ViewPreferences {

namespace {

// Holds the values until the user-defaults store arrives.
class Store : public QObject {
    Q_OBJECT

public:
    static Store& shared() {
        static Store* store = new Store(QCoreApplication::instance());
        return *store;
    }

    QVariant value(const QString& key) const { return values_.value(key); }
    void setValue(const QString& key, const QVariant& value) {
        if (values_.value(key) == value && values_.contains(key)) return;
        values_.insert(key, value);
        emit changed(key);
    }

signals:
    void changed(const QString& key);

private:
    using QObject::QObject;
    QHash<QString, QVariant> values_;
};

}  // namespace

bool boolValue(const QString& key, bool fallback) {
    const QVariant stored = Store::shared().value(key);
    return stored.typeId() == QMetaType::Bool ? stored.toBool() : fallback;
}

void setBool(const QString& key, bool value) { Store::shared().setValue(key, value); }

QString textValue(const QString& key, const QString& fallback) {
    const QVariant stored = Store::shared().value(key);
    return stored.typeId() == QMetaType::QString ? stored.toString() : fallback;
}

void setText(const QString& key, const QString& value) { Store::shared().setValue(key, value); }

QMetaObject::Connection onChange(const QString& key, QObject* context, std::function<void()> changed) {
    return QObject::connect(&Store::shared(), &Store::changed, context, [key, changed = std::move(changed)](const QString& which) {
        if (which == key) changed();
    });
}

}  // namespace quendar::app::ViewPreferences

#include "ViewPreferences.moc"
