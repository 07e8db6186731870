#pragma once
// Builds one compact JSON line in a reused buffer. Commas are placed automatically; texts are
// written as given, so callers pass only text that is already valid inside a JSON string.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "loggen/SplitMix64.h"

namespace quendar::loggen {

class JsonLine {
public:
    JsonLine() { text_.reserve(std::size_t{1} << 20); }

    void clear() { text_.clear(); }
    std::string_view view() const { return text_; }
    std::size_t size() const { return text_.size(); }

    JsonLine& open() { separate(); text_ += '{'; return *this; }
    JsonLine& close() { text_ += '}'; return *this; }
    JsonLine& openArray() { separate(); text_ += '['; return *this; }
    JsonLine& closeArray() { text_ += ']'; return *this; }

    JsonLine& key(std::string_view name) {
        separate();
        text_ += '"';
        text_ += name;
        text_ += "\":";
        return *this;
    }
    JsonLine& object(std::string_view name) { return key(name).open(); }
    JsonLine& array(std::string_view name) { return key(name).openArray(); }

    JsonLine& str(std::string_view value) {
        separate();
        text_ += '"';
        text_ += value;
        text_ += '"';
        return *this;
    }
    JsonLine& num(int64_t value) {
        separate();
        char digits[24];
        auto result = std::to_chars(digits, digits + sizeof digits, value);
        text_.append(digits, result.ptr);
        return *this;
    }
    JsonLine& boolean(bool value) { separate(); text_ += value ? "true" : "false"; return *this; }
    JsonLine& null() { separate(); text_ += "null"; return *this; }

    JsonLine& field(std::string_view name, std::string_view value) { return key(name).str(value); }
    JsonLine& field(std::string_view name, const char* value) { return key(name).str(value); }
    JsonLine& field(std::string_view name, int64_t value) { return key(name).num(value); }
    JsonLine& field(std::string_view name, int value) { return key(name).num(value); }
    JsonLine& flag(std::string_view name, bool value) { return key(name).boolean(value); }

    // A string value built in steps: beginText(), then appendText() any number of times, then
    // endText().
    JsonLine& beginText() { separate(); text_ += '"'; return *this; }
    JsonLine& appendText(std::string_view fragment) { text_ += fragment; return *this; }
    JsonLine& endText() { text_ += '"'; return *this; }

    // "2026-03-01T12:34:56.789Z"
    JsonLine& timestamp(int64_t epochMillis);
    // A random version-4 UUID.
    JsonLine& uuid(SplitMix64& rng) {
        char text[36];
        writeUuid(rng, text);
        return str({text, sizeof text});
    }
    // `prefix` followed by `count` random base-62 characters, as Anthropic ids look.
    JsonLine& randomId(SplitMix64& rng, std::string_view prefix, int count);

    static void writeUuid(SplitMix64& rng, char (&out)[36]);

private:
    void separate() {
        if (!text_.empty()) {
            char last = text_.back();
            if (last != '{' && last != '[' && last != ':') text_ += ',';
        }
    }

    std::string text_;
};

// Days since 1970-01-01 of a Gregorian date, and back.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);
void civilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day);

}  // namespace quendar::loggen
