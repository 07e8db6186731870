/*
 * Reads typed values out of JSON objects and writes JSON values as text. The readers by key share
 * one lookup that treats a null member like an absent one; the require functions then throw a
 * DecodeError, while the optional ones return nullopt. A member that is present but of the wrong
 * kind throws in both families. Writing first replaces non-finite numbers throughout the value.
 */
#include "Foundation/JsonSupport.h"

#include <cmath>
#include <limits>

namespace quendar::core::json {

namespace {

std::string keyText(std::string_view key) { return std::string(key); }

// The pointer refers into the object and is null for an absent or null member. It must not be used
// after the object is destroyed or the member removed.
const Json* memberOf(const Json& object, std::string_view key) {
    if (!object.is_object()) throw DecodeError("expected an object");
    auto it = object.find(keyText(key));
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

}  // namespace

// Returns a reference into the given object, not a copy, so the object must outlive its use.
const Json& require(const Json& object, std::string_view key) {
    const Json* value = memberOf(object, key);
    if (!value) throw DecodeError("missing key \"" + keyText(key) + "\"");
    return *value;
}

int64_t asInt64(const Json& value, std::string_view what) {
    // Tested first because the library also counts unsigned values as integers. Without the range
    // check, 9,223,372,036,854,775,808 would turn negative in the conversion.
    if (value.is_number_unsigned()) {
        auto u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            throw DecodeError("\"" + keyText(what) + "\" is out of range");
        return static_cast<int64_t>(u);
    }
    // Floating-point values fail this test, so 3.0 is rejected even though it is whole.
    if (value.is_number_integer()) return value.get<int64_t>();
    throw DecodeError("\"" + keyText(what) + "\" must be an integer");
}

double asDouble(const Json& value, std::string_view what) {
    // Integers pass too and are converted; beyond 2^53 they may lose their last digits.
    if (!value.is_number()) throw DecodeError("\"" + keyText(what) + "\" must be a number");
    return value.get<double>();
}

int64_t requireInt64(const Json& object, std::string_view key) { return asInt64(require(object, key), key); }
double requireDouble(const Json& object, std::string_view key) { return asDouble(require(object, key), key); }

bool requireBool(const Json& object, std::string_view key) {
    const Json& value = require(object, key);
    if (!value.is_boolean()) throw DecodeError("\"" + keyText(key) + "\" must be true or false");
    return value.get<bool>();
}

std::string requireString(const Json& object, std::string_view key) {
    const Json& value = require(object, key);
    if (!value.is_string()) throw DecodeError("\"" + keyText(key) + "\" must be a string");
    return value.get<std::string>();
}

std::vector<std::string> requireStringList(const Json& object, std::string_view key) {
    const Json& list = require(object, key);
    if (!list.is_array()) throw DecodeError("\"" + keyText(key) + "\" must be an array");
    std::vector<std::string> texts;
    texts.reserve(list.size());
    for (const Json& item : list) {
        // One wrong item, null included, rejects the whole list; an empty list is valid and gives
        // an empty vector.
        if (!item.is_string()) throw DecodeError("\"" + keyText(key) + "\" must hold strings");
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

std::optional<int64_t> optionalInt64(const Json& object, std::string_view key) {
    const Json* value = memberOf(object, key);
    // Only absence or null gives nullopt: a text such as "5" goes on to asInt64 and throws.
    if (!value) return std::nullopt;
    return asInt64(*value, key);
}

std::optional<double> optionalDouble(const Json& object, std::string_view key) {
    const Json* value = memberOf(object, key);
    if (!value) return std::nullopt;
    return asDouble(*value, key);
}

std::optional<bool> optionalBool(const Json& object, std::string_view key) {
    const Json* value = memberOf(object, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) throw DecodeError("\"" + keyText(key) + "\" must be true or false");
    return value->get<bool>();
}

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
    const Json* value = memberOf(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throw DecodeError("\"" + keyText(key) + "\" must be a string");
    return value->get<std::string>();
}

// Builds a changed copy and leaves the input alone. The library would write NaN and infinities as
// null, which would lose the difference between them.
Json replacingNonFinite(const Json& value) {
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (std::isnan(d)) return "nan";
        if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
        return value;
    }
    if (value.is_object()) {
        // Starts as an explicit object because a default Json is null, and an empty object would
        // otherwise come out as null. The array branch does the same.
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = replacingNonFinite(it.value());
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& element : value) out.push_back(replacingNonFinite(element));
        return out;
    }
    return value;
}

// The sorted keys come from the Json type itself, which keeps object members in key order. The
// false argument leaves non-ASCII characters as UTF-8 instead of escaping them, and a negative
// indent would give a single line.
std::string dumpSorted(const Json& value, int indent) {
    // Invalid UTF-8 is replaced rather than thrown on: exports must not fail on odd names.
    return replacingNonFinite(value).dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quendar::core::json
