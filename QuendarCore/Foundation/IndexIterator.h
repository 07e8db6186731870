#pragma once
// A forward iterator over a container that reads its elements by position (`container[index]`),
// for containers whose elements do not lie in one array: chunked tables, rows read through a
// shown order.

#include <cstddef>
#include <iterator>

namespace quendar::core {

template <typename Container, typename Value>
class IndexIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = const Value*;
    using reference = const Value&;

    IndexIterator() = default;
    IndexIterator(const Container* container, size_t index) : container_(container), index_(index) {}
    reference operator*() const { return (*container_)[index_]; }
    pointer operator->() const { return &(*container_)[index_]; }
    IndexIterator& operator++() {
        ++index_;
        return *this;
    }
    IndexIterator operator++(int) {
        IndexIterator was = *this;
        ++index_;
        return was;
    }
    friend bool operator==(const IndexIterator& a, const IndexIterator& b) { return a.index_ == b.index_; }

private:
    const Container* container_ = nullptr;
    size_t index_ = 0;
};

}  // namespace quendar::core
