#pragma once
// The application's typed key-value settings: values keep their kind (data, text, number,
// Boolean, text list), one JSON file per suite under $XDG_CONFIG_HOME/QuendarMeter/, and exactly one
// store object per file in the process, shared by every thread. A registration domain supplies
// defaults that are never stored.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace quendar::app {

class UserDefaults final : public QObject {
    Q_OBJECT

public:
    using Value = std::variant<QByteArray, QString, double, bool, QStringList>;

    // The bundle identifier; its suite is the standard one.
    static constexpr const char* standardSuiteName = "org.quendar.QuendarMeter";

    // The store of a suite, made at its first use and kept for the life of the process. A name
    // that cannot name a file (empty, ".", "..", holding "/" or a NUL) gives no store. The folder
    // is read from the environment when a suite is first asked for.
    static UserDefaults& standard();
    static UserDefaults* suite(const QString& name);
    // $XDG_CONFIG_HOME/QuendarMeter (~/.config/QuendarMeter when unset, empty or relative).
    static std::filesystem::path folder();

    const QString& suiteName() const { return suiteName_; }
    const std::filesystem::path& file() const { return file_; }

    // Reads see the stored value, else the registered one. A value of another kind reads as absent.
    bool contains(const QString& key) const;
    std::optional<Value> value(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<double> number(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    // Only a list whose elements are all texts.
    std::optional<QStringList> stringList(const QString& key) const;
    // A Boolean that reads false when absent.
    bool flag(const QString& key) const { return boolean(key).value_or(false); }
    // Every key visible through the store (stored and registered), sorted.
    QStringList keys() const;

    // Each write changes one key and replaces the file atomically; the file is read again first,
    // under the store's lock, so what other writers put there is kept. False when the file could
    // not be written (the value then holds for this process only).
    bool setValue(const QString& key, const Value& value);
    bool setData(const QString& key, const QByteArray& value) { return setValue(key, value); }
    bool setString(const QString& key, const QString& value) { return setValue(key, value); }
    bool setNumber(const QString& key, double value) { return setValue(key, value); }
    bool setBool(const QString& key, bool value) { return setValue(key, value); }
    bool setStringList(const QString& key, const QStringList& value) { return setValue(key, value); }
    void remove(const QString& key);

    // Defaults for keys that hold no stored value; later registrations replace earlier ones.
    void registerDefaults(const std::map<QString, Value>& defaults);
    // Forgets every stored value and deletes the suite's file; registered defaults stay.
    void removePersistentDomain();

signals:
    // A key's visible value changed. Emitted on the store's thread (the GUI thread), queued there
    // when the write came from another thread.
    void changed(const QString& key);

private:
    struct Domains;
    UserDefaults(QString suiteName, std::filesystem::path file);
    ~UserDefaults() override;

    void announce(const QStringList& keys);

    const QString suiteName_;
    const std::filesystem::path file_;
    std::mutex fileMutex_;       // one writer of the file at a time; taken before mutex_
    mutable std::mutex mutex_;   // the values
    std::unique_ptr<Domains> domains_;
};

}  // namespace quendar::app
