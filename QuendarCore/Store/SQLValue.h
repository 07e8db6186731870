/*
 * Holds a 64-bit integer, a double, a text or NULL, made through named factories so that the
 * caller states the SQL type. Statement::bindValue visits the payload to pick the matching bind
 * call, and equality and hashing go by type as well as value.
 */
#pragma once
// A value bound to one positional parameter of a SQLite statement.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace quendar::core {

class SQLValue {
public:
    struct Null {
        friend bool operator==(Null, Null) = default;
    };
    using Payload = std::variant<int64_t, double, std::string, Null>;

    SQLValue() : payload_(Null{}) {}

    static SQLValue integer(int64_t value) { return SQLValue(Payload(std::in_place_type<int64_t>, value)); }
    static SQLValue real(double value) { return SQLValue(Payload(std::in_place_type<double>, value)); }
    static SQLValue text(std::string value) { return SQLValue(Payload(std::in_place_type<std::string>, std::move(value))); }
    static SQLValue null() { return SQLValue(); }

    const Payload& payload() const { return payload_; }
    bool isNull() const { return std::holds_alternative<Null>(payload_); }

    friend bool operator==(const SQLValue&, const SQLValue&) = default;

private:
    explicit SQLValue(Payload payload) : payload_(std::move(payload)) {}

    Payload payload_;
};

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::SQLValue> {
    size_t operator()(const quendar::core::SQLValue& value) const noexcept {
        const auto& payload = value.payload();
        // The alternative's index goes in first, so that values of different types tend to hash
        // apart: a real starts from 1 and a text from 2, while NULL has nothing to mix in and
        // hashes to 3.
        size_t seed = payload.index();
        std::visit(
            [&](const auto& v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (!std::is_same_v<V, quendar::core::SQLValue::Null>) seed = seed * 1000003u ^ std::hash<V>{}(v);
            },
            payload);
        return seed;
    }
};
