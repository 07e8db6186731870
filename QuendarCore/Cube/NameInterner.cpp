#include "Cube/NameInterner.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace quendar::core {

namespace {

// Own names worth a merge into the shared table: a refresh adds a few, so merges are rare.
constexpr size_t settleAtLeast = 4096;

}  // namespace

NameInterner::Table::Table(const Table& other) : names(other.names), places(other.places) {}

NameInterner::Table& NameInterner::Table::operator=(const Table& other) {
    if (this != &other) {
        names = other.names;
        places = other.places;
    }
    return *this;
}

void NameInterner::Table::reserve(size_t count) {
    size_t size = std::max<size_t>(places.size(), 16);
    while (size < 2 * count) size *= 2;
    if (size == places.size()) return;
    places.assign(size, -1);
    for (size_t at = 0; at < names.size(); ++at) place(at);
}

void NameInterner::Table::place(size_t position) {
    const size_t mask = places.size() - 1;
    for (size_t at = std::hash<std::string_view>{}(names[position]) & mask;; at = (at + 1) & mask) {
        if (places[at] < 0) {
            places[at] = static_cast<int32_t>(position);
            return;
        }
    }
}

void NameInterner::Table::add(std::string_view text) {
    names.emplace_back(text);
    if (2 * names.size() > places.size())
        reserve(names.size());  // places every name, the new one too
    else
        place(names.size() - 1);
}

std::optional<size_t> NameInterner::Table::position(std::string_view text) const {
    if (places.empty()) return std::nullopt;
    const size_t mask = places.size() - 1;
    for (size_t at = std::hash<std::string_view>{}(text) & mask;; at = (at + 1) & mask) {
        const int32_t slot = places[at];
        if (slot < 0) return std::nullopt;
        if (names[static_cast<size_t>(slot)] == text) return static_cast<size_t>(slot);
    }
}

NameInterner::NameInterner(const NameInterner& other) : shared_(other.shared_), own_(other.own_) {}

NameInterner& NameInterner::operator=(const NameInterner& other) {
    if (this != &other) {
        shared_ = other.shared_;
        own_ = other.own_;
    }
    return *this;
}

int32_t NameInterner::intern(std::string_view text) {
    if (auto found = find(text)) return *found;
    const int32_t id = count();
    if (id == std::numeric_limits<int32_t>::max())
        throw std::length_error("The usage data holds more distinct names than the fact cube can number.");
    own_.add(text);
    return id;
}

std::optional<int32_t> NameInterner::find(std::string_view text) const {
    if (shared_)
        if (const std::optional<size_t> at = shared_->position(text)) return static_cast<int32_t>(*at);
    if (const std::optional<size_t> at = own_.position(text)) return static_cast<int32_t>(sharedCount() + *at);
    return std::nullopt;
}

const std::string& NameInterner::name(int32_t id) const {
    static const std::string empty;
    if (id < 0) return empty;
    const auto index = static_cast<size_t>(id);
    if (index < sharedCount()) return shared_->names[index];
    if (index - sharedCount() < own_.names.size()) return own_.names[index - sharedCount()];
    return empty;
}

void NameInterner::settle() {
    if (own_.names.empty()) return;
    if (!shared_) {
        shared_ = std::make_shared<const Table>(std::move(own_));
    } else {
        if (own_.names.size() < std::max(settleAtLeast, sharedCount() / 8)) return;
        Table merged(*shared_);
        merged.reserve(merged.names.size() + own_.names.size());
        for (const std::string& text : own_.names) merged.add(text);
        shared_ = std::make_shared<const Table>(std::move(merged));
    }
    own_ = Table();
}

bool operator==(const NameInterner& a, const NameInterner& b) {
    if (a.count() != b.count()) return false;
    for (int32_t id = 0; id < a.count(); ++id)
        if (a.name(id) != b.name(id)) return false;
    return true;
}

}  // namespace quendar::core
