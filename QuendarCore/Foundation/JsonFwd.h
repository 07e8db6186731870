#pragma once
// The JSON value type and its decode error without the whole JSON library, for headers that only
// declare to_json/from_json or take a Json by reference. Code that builds or reads JSON includes
// Foundation/JsonSupport.h.

#include <stdexcept>

#include <nlohmann/json_fwd.hpp>

namespace quendar::core::json {

using Json = nlohmann::json;

// Thrown when a JSON record lacks a key or holds the wrong kind of value.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quendar::core::json
