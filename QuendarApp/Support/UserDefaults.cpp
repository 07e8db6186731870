/*
 * Keeps named sets of settings, each in memory and in a JSON file of its own in the user's
 * configuration folder. suite hands out one store per file; its readers look in the stored values
 * first and then in the registered defaults, and decode what they find. setValue and remove read
 * the file again, apply the change in memory, write the file and then announce the keys whose
 * visible value changed. Where both locks are needed, the file lock is taken before the value
 * lock.
 */
#include "Support/UserDefaults.h"

#include "Foundation/PrivateFiles.h"
#include "Ingest/LogDiscovery.h"
#include "Support/AppTrace.h"

#include <QCoreApplication>
#include <QThread>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include <unistd.h>

namespace quendar::app {

using Json = nlohmann::json;
using Map = std::map<std::string, Json>;

// Values as they stand in the file. Texts, finite numbers, Booleans and text lists are plain JSON;
// data is {"data": base64} and a number that JSON cannot hold is {"number": "nan" | "inf" | "-inf"}.
// Anything else in the file is kept as it is and reads as absent.
struct UserDefaults::Domains {
    Map stored;
    // Fallbacks from registerDefaults; they stay in memory and are not written to the file.
    Map registered;

    // A stored value hides the default even when it cannot be decoded, so such a key reads as
    // absent instead of falling back. The pointer leads into the maps, so the caller keeps the
    // value lock while using it.
    const Json* visible(const std::string& key) const {
        if (auto found = stored.find(key); found != stored.end()) return &found->second;
        if (auto found = registered.find(key); found != registered.end()) return &found->second;
        return nullptr;
    }
};

namespace {

std::string toUtf8(const QString& text) { return text.toStdString(); }

Json encode(const UserDefaults::Value& value) {
    struct Encoder {
        Json operator()(const QByteArray& data) const {
            return Json {{"data", data.toBase64().toStdString()}};
        }
        Json operator()(const QString& text) const { return toUtf8(text); }
        Json operator()(double number) const {
            // The JSON library would write these as null, so they get a tagged text. Being text,
            // two NaN values also compare equal, and storing NaN again is not a change.
            if (std::isnan(number)) return Json {{"number", "nan"}};
            if (std::isinf(number)) return Json {{"number", number > 0 ? "inf" : "-inf"}};
            return number;
        }
        Json operator()(bool flag) const { return flag; }
        Json operator()(const QStringList& list) const {
            Json array = Json::array();
            for (const QString& text : list) array.push_back(toUtf8(text));
            return array;
        }
    };
    return std::visit(Encoder {}, value);
}

// The one member of a tagged object, when the object is exactly that.
const Json* tagged(const Json& json, const char* tag) {
    // Exactly one member, so that an object which merely contains the tag is not taken for data or
    // a number.
    if (!json.is_object() || json.size() != 1) return nullptr;
    auto found = json.find(tag);
    return found != json.end() && found->is_string() ? &*found : nullptr;
}

std::optional<UserDefaults::Value> decode(const Json& json) {
    if (json.is_string()) return QString::fromStdString(json.get<std::string>());
    if (json.is_boolean()) return json.get<bool>();
    if (json.is_number()) return json.get<double>();
    if (json.is_array()) {
        QStringList list;
        for (const Json& element : json) {
            // One element that is no text makes the whole list absent; an empty array is an empty
            // list.
            if (!element.is_string()) return std::nullopt;
            list.push_back(QString::fromStdString(element.get<std::string>()));
        }
        return list;
    }
    if (const Json* data = tagged(json, "data")) {
        // Strict decoding: a stray character makes the value absent instead of being skipped.
        auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(data->get<std::string>()),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return std::nullopt;
        return *decoded;
    }
    if (const Json* number = tagged(json, "number")) {
        const std::string text = number->get<std::string>();
        if (text == "nan") return std::nan("");
        if (text == "inf") return HUGE_VAL;
        if (text == "-inf") return -HUGE_VAL;
    }
    return std::nullopt;
}

// No conversion between types: asking for a text where a number is stored gives nothing.
template <typename T>
std::optional<T> decodeAs(const Json* json) {
    if (json == nullptr) return std::nullopt;
    auto value = decode(*json);
    if (!value || !std::holds_alternative<T>(*value)) return std::nullopt;
    return std::get<T>(std::move(*value));
}

// What the file holds now: its values; an empty map when there is no file; nothing when it cannot
// be read as one JSON object.
std::optional<Map> readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        // The difference matters to the writers: an empty map replaces the values in memory, while
        // nothing leaves them standing.
        if (!std::filesystem::exists(file)) return Map {};
        return std::nullopt;
    }
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {  // a folder in the file's place, a failing disk
        return std::nullopt;
    }
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        AppTrace::log([&] { return "user defaults unreadable; starting empty: " + file.string(); });
        return std::nullopt;
    }
    return json.get<Map>();
}

bool writeFile(const std::filesystem::path& file, const Map& values) {
    try {
        core::PrivateFiles::ensureFolder(file.parent_path(), false);
        // Bytes that are not valid UTF-8 are replaced; by default dump would throw and nothing
        // would be saved.
        const std::string text = Json(values).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
        core::PrivateFiles::write(text, file);
        return true;
    } catch (const std::exception& error) {
        AppTrace::log([&] { return "user defaults not saved: " + std::string(error.what()) + ": " + file.string(); });
        return false;
    }
}

// The keys whose visible value differs between two states of the store.
QStringList changedKeys(const Map& storedBefore, const Map& storedAfter, const Map& registered) {
    // Keys found only in the defaults are left out, because the defaults are the same on both
    // sides.
    std::set<std::string> candidates;
    for (const auto& [key, value] : storedBefore) candidates.insert(key);
    for (const auto& [key, value] : storedAfter) candidates.insert(key);
    auto visible = [&](const Map& stored, const std::string& key) -> const Json* {
        if (auto found = stored.find(key); found != stored.end()) return &found->second;
        if (auto found = registered.find(key); found != registered.end()) return &found->second;
        return nullptr;
    };
    QStringList keys;
    for (const std::string& key : candidates) {
        const Json* before = visible(storedBefore, key);
        const Json* after = visible(storedAfter, key);
        // Removing a stored true over a registered true is no change: before and after both show
        // true.
        const bool same = (before == nullptr) == (after == nullptr) && (before == nullptr || *before == *after);
        if (!same) keys.push_back(QString::fromStdString(key));
    }
    return keys;
}

// The name becomes a file name, so a slash, which would lead to another folder, and a null
// character, which would end the path early, are refused.
bool isSuiteName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

}  // namespace

std::filesystem::path UserDefaults::folder() {
    std::filesystem::path base;
    // A relative or empty value is ignored. With /tmp/c the folder is /tmp/c/QuendarMeter.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        base = config;
    } else {
        base = std::filesystem::path(core::LogRoots::homeFolder().value_or("/")) / ".config";
    }
    return base / "QuendarMeter";
}

UserDefaults& UserDefaults::standard() { return *suite(QString::fromLatin1(standardSuiteName)); }

UserDefaults* UserDefaults::suite(const QString& name) {
    if (!isSuiteName(name)) return nullptr;
    // One store per file, for the life of the process: two stores of one file would each write
    // from their own copy and drop the other's values.
    // Never destroyed: the stores outlive every static and every thread that may still write.
    static std::mutex registryMutex;
    static auto* registry = new std::map<std::filesystem::path, UserDefaults*>();
    const std::filesystem::path file = folder() / (toUtf8(name) + ".json");
    // Held while a new store reads its file, so two threads asking at once get the same store.
    std::lock_guard lock(registryMutex);
    UserDefaults*& store = (*registry)[file];
    if (store == nullptr) store = new UserDefaults(name, file);
    return store;
}

UserDefaults::UserDefaults(QString suiteName, std::filesystem::path file)
    : suiteName_(std::move(suiteName)), file_(std::move(file)), domains_(std::make_unique<Domains>()) {
    if (auto values = readFile(file_)) domains_->stored = std::move(*values);
    // A store first asked for on a worker thread is handed to the application's thread, where
    // changed is then emitted. Made before the application object, it stays with the thread that
    // made it.
    if (QCoreApplication* application = QCoreApplication::instance(); application != nullptr)
        moveToThread(application->thread());
}

// Defined here, where Domains is a complete type that the unique_ptr can delete.
UserDefaults::~UserDefaults() = default;

// True also for a registered default, and for a stored value that value() cannot decode, such as a
// JSON null.
bool UserDefaults::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return domains_->visible(toUtf8(key)) != nullptr;
}

std::optional<UserDefaults::Value> UserDefaults::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    const Json* json = domains_->visible(toUtf8(key));
    return json != nullptr ? decode(*json) : std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString& key) const {
    std::lock_guard lock(mutex_);
    return decodeAs<QByteArray>(domains_->visible(toUtf8(key)));
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    std::lock_guard lock(mutex_);
    return decodeAs<QString>(domains_->visible(toUtf8(key)));
}

std::optional<double> UserDefaults::number(const QString& key) const {
    std::lock_guard lock(mutex_);
    return decodeAs<double>(domains_->visible(toUtf8(key)));
}

std::optional<bool> UserDefaults::boolean(const QString& key) const {
    std::lock_guard lock(mutex_);
    return decodeAs<bool>(domains_->visible(toUtf8(key)));
}

std::optional<QStringList> UserDefaults::stringList(const QString& key) const {
    std::lock_guard lock(mutex_);
    return decodeAs<QStringList>(domains_->visible(toUtf8(key)));
}

QStringList UserDefaults::keys() const {
    std::lock_guard lock(mutex_);
    std::set<std::string> all;
    for (const auto& [key, value] : domains_->stored) all.insert(key);
    for (const auto& [key, value] : domains_->registered) all.insert(key);
    QStringList keys;
    for (const std::string& key : all) keys.push_back(QString::fromStdString(key));
    return keys;
}

// Writers take the file lock for their whole read-change-write, so none loses another's key;
// the value lock is held only while the values change, so a read never waits for the disk.
bool UserDefaults::setValue(const QString& key, const Value& value) {
    QStringList changed;
    bool written = false;
    {
        // Taken before the value lock, in the same order as in remove and removePersistentDomain;
        // the reverse order somewhere could deadlock.
        std::lock_guard fileLock(fileMutex_);
        // Another process may have written the file since: start from what it holds now.
        std::optional<Map> onDisk = readFile(file_);
        Map updated;
        {
            std::lock_guard lock(mutex_);
            const Map before = domains_->stored;
            // Values from another process come in here and are announced too: memory {a: 1}, file
            // {a: 2} and setting a new b give {a: 2, b} with both keys changed. When the file
            // cannot be read, the values in memory are the base.
            if (onDisk) domains_->stored = std::move(*onDisk);
            domains_->stored[toUtf8(key)] = encode(value);
            // A copy, so the file can be written after the value lock is released.
            updated = domains_->stored;
            changed = changedKeys(before, domains_->stored, domains_->registered);
        }
        // When writing fails, the new value still holds in memory and is announced; the result
        // tells the caller.
        written = writeFile(file_, updated);
    }
    // After both locks are gone: a listener called directly may read or set values itself.
    announce(changed);
    return written;
}

void UserDefaults::remove(const QString& key) {
    QStringList changed;
    {
        std::lock_guard fileLock(fileMutex_);
        std::optional<Map> onDisk = readFile(file_);
        std::optional<Map> updated;
        {
            std::lock_guard lock(mutex_);
            const Map before = domains_->stored;
            if (onDisk) domains_->stored = std::move(*onDisk);
            const bool held = domains_->stored.erase(toUtf8(key)) > 0;
            // Nothing is written when the key was unknown and the file agrees with memory, so no
            // file is made just for a removal.
            if (held || domains_->stored != before) updated = domains_->stored;
            changed = changedKeys(before, domains_->stored, domains_->registered);
        }
        if (updated) writeFile(file_, *updated);
    }
    announce(changed);
}

void UserDefaults::registerDefaults(const std::map<QString, Value>& defaults) {
    QStringList changed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : defaults) {
            const std::string name = toUtf8(key);
            Json encoded = encode(value);
            // A stored value hides the default, so a new default under it is not announced.
            const bool shown = domains_->stored.count(name) == 0;
            auto found = domains_->registered.find(name);
            if (shown && (found == domains_->registered.end() || found->second != encoded)) changed.push_back(key);
            domains_->registered[name] = std::move(encoded);
        }
    }
    announce(changed);
}

void UserDefaults::removePersistentDomain() {
    QStringList changed;
    {
        std::lock_guard fileLock(fileMutex_);
        std::lock_guard lock(mutex_);
        const Map before = domains_->stored;
        // The registered defaults stay, so a removed key that has one shows it again.
        domains_->stored.clear();
        if (::unlink(file_.c_str()) != 0 && errno != ENOENT)
            AppTrace::log([&] { return "user defaults not removed: " + file_.string(); });
        changed = changedKeys(before, domains_->stored, domains_->registered);
    }
    announce(changed);
}

void UserDefaults::announce(const QStringList& keys) {
    if (keys.isEmpty()) return;
    // On the store's own thread the listeners run before the writer returns; from another thread
    // the signal comes later, and a value read then may already be newer.
    if (QThread::currentThread() == thread()) {
        for (const QString& key : keys) emit changed(key);
        return;
    }
    // The store lives as long as the process, so the queued call always finds it.
    QMetaObject::invokeMethod(
        this,
        [this, keys] {
            for (const QString& key : keys) emit changed(key);
        },
        Qt::QueuedConnection);
}

}  // namespace quendar::app
