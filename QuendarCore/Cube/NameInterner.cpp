#include "Cube/NameInterner.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace quendar::core {

namespace {

// Own names worth a merge into the shared table: a refresh adds a few, so merges are rare.
constexpr size_t settleAtLeast = 4096;

}  // namespace

NameInterner::Table::Table(const Table& other, int32_t firstId) {
    indices.reserve(other.names.size());
    int32_t id = firstId;
    for (const std::string& text : other.names) add(text, id++);
}

void NameInterner::Table::add(std::string_view text, int32_t id) {
    names.emplace_back(text);
    indices.emplace(std::string_view(names.back()), id);
}

NameInterner::NameInterner(const NameInterner& other)
    : shared_(other.shared_), own_(other.own_, static_cast<int32_t>(other.sharedCount())) {}

NameInterner& NameInterner::operator=(const NameInterner& other) {
    if (this != &other) {
        shared_ = other.shared_;
        own_ = Table(other.own_, static_cast<int32_t>(other.sharedCount()));
    }
    return *this;
}

int32_t NameInterner::intern(std::string_view text) {
    if (auto found = find(text)) return *found;
    const int32_t id = count();
    if (id == std::numeric_limits<int32_t>::max())
        throw std::length_error("The usage data holds more distinct names than the fact cube can number.");
    own_.add(text, id);
    return id;
}

std::optional<int32_t> NameInterner::find(std::string_view text) const {
    if (shared_)
        if (auto found = shared_->indices.find(text); found != shared_->indices.end()) return found->second;
    if (auto found = own_.indices.find(text); found != own_.indices.end()) return found->second;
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
        Table merged(*shared_, 0);
        int32_t id = static_cast<int32_t>(sharedCount());
        for (const std::string& text : own_.names) merged.add(text, id++);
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
