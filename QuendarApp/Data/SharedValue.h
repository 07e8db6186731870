#pragma once
// An immutable value that many records hold alike (a session's project, branch or model): copies
// share one heap copy of it, so a list of many rows pays a pointer per row for it, not a copy.
// Reads as the value it holds; equal when the values are.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace quendar::app {

template <typename T>
class SharedValue {
public:
    // The value T() without any heap copy.
    SharedValue() = default;
    template <typename U>
        requires(!std::same_as<std::remove_cvref_t<U>, SharedValue> && std::constructible_from<T, U &&>)
    SharedValue(U&& value) : node_(new Node {std::forward<U>(value)}) {}  // NOLINT(google-explicit-constructor)

    SharedValue(const SharedValue& other) noexcept : node_(other.node_) { hold(); }
    SharedValue(SharedValue&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    SharedValue& operator=(const SharedValue& other) noexcept {
        SharedValue copy(other);
        std::swap(node_, copy.node_);
        return *this;
    }
    SharedValue& operator=(SharedValue&& other) noexcept {
        std::swap(node_, other.node_);
        return *this;
    }
    ~SharedValue() { release(); }

    const T& get() const { return node_ != nullptr ? node_->value : empty(); }
    operator const T&() const { return get(); }  // NOLINT(google-explicit-constructor)
    const T* operator->() const { return &get(); }
    const T& operator*() const { return get(); }

    friend bool operator==(const SharedValue& a, const SharedValue& b) {
        return a.node_ == b.node_ || a.get() == b.get();
    }
    template <typename U>
        requires(!std::same_as<std::remove_cvref_t<U>, SharedValue> && std::convertible_to<const U&, T>)
    friend bool operator==(const SharedValue& a, const U& b) {
        return a.get() == b;
    }

private:
    struct Node {
        T value;
        std::atomic<uint32_t> holders {1};
    };

    static const T& empty() {
        static const T value {};
        return value;
    }
    void hold() const noexcept {
        if (node_ != nullptr) node_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept {
        if (node_ != nullptr && node_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
    }

    Node* node_ = nullptr;
};

using SharedText = SharedValue<std::string>;

}  // namespace quendar::app
