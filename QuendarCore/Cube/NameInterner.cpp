#include "Cube/NameInterner.h"

#include <limits>
#include <stdexcept>

namespace quendar::core {

NameInterner::NameInterner(const NameInterner& other) : names_(other.names_) { rebuildIndex(); }

NameInterner& NameInterner::operator=(const NameInterner& other) {
    if (this != &other) {
        names_ = other.names_;
        rebuildIndex();
    }
    return *this;
}

void NameInterner::rebuildIndex() {
    indices_.clear();
    indices_.reserve(names_.size());
    int32_t id = 0;
    for (const std::string& text : names_) indices_.emplace(std::string_view(text), id++);
}

int32_t NameInterner::intern(std::string_view text) {
    if (auto found = indices_.find(text); found != indices_.end()) return found->second;
    if (names_.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("The usage data holds more distinct names than the fact cube can number.");
    const auto id = static_cast<int32_t>(names_.size());
    names_.emplace_back(text);
    indices_.emplace(std::string_view(names_.back()), id);
    return id;
}

std::optional<int32_t> NameInterner::find(std::string_view text) const {
    if (auto found = indices_.find(text); found != indices_.end()) return found->second;
    return std::nullopt;
}

const std::string& NameInterner::name(int32_t id) const {
    static const std::string empty;
    if (id < 0 || static_cast<size_t>(id) >= names_.size()) return empty;
    return names_[static_cast<size_t>(id)];
}

}  // namespace quendar::core
