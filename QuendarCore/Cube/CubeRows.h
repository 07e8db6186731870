#pragma once
// The rows of a cube as a few runs of tables that other cubes may share: a refresh keeps the runs
// of the rows it keeps as they are and adds one table of its own, so it copies and clears only
// the rows it made, however many it keeps. Read as one sequence in run order.

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "Cube/TableAllocator.h"

namespace quendar::core {

template <typename T>
class CubeRows {
public:
    using value_type = T;

    // Consecutive rows of one table, which it keeps alive.
    struct Run {
        std::shared_ptr<const Table<T>> table;
        const T* first = nullptr;
        size_t count = 0;
        int64_t lastQuarter = 0;  // the latest quarter hour of its rows

        std::span<const T> rows() const { return {first, count}; }
    };

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;

        reference operator*() const { return *at_; }
        pointer operator->() const { return at_; }
        reference operator[](difference_type n) const { return *(*this + n); }
        size_t index() const { return index_; }

        const_iterator& operator++() {
            ++index_;
            if (++at_ == runEnd_) settle(run_ + 1);
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        const_iterator& operator--() { return *this = rows_->at(index_ - 1); }
        const_iterator operator--(int) {
            const_iterator before = *this;
            --*this;
            return before;
        }
        const_iterator& operator+=(difference_type n) { return *this = rows_->at(index_ + static_cast<size_t>(n)); }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.index_ <=> b.index_; }

    private:
        friend class CubeRows;
        const_iterator(const CubeRows* rows, size_t index, size_t run) : rows_(rows), index_(index) {
            if (run < rows_->runs_.size()) {
                const Run& current = rows_->runs_[run];
                run_ = run;
                at_ = current.first + (index - rows_->starts_[run]);
                runEnd_ = current.first + current.count;
            } else {
                run_ = run;
            }
        }
        // Moves to the start of a run (runs are never empty), or past the end.
        void settle(size_t run) {
            run_ = run;
            if (run < rows_->runs_.size()) {
                at_ = rows_->runs_[run].first;
                runEnd_ = at_ + rows_->runs_[run].count;
            } else {
                at_ = runEnd_ = nullptr;
            }
        }

        const CubeRows* rows_ = nullptr;
        size_t index_ = 0;
        size_t run_ = 0;
        const T* at_ = nullptr;
        const T* runEnd_ = nullptr;
    };
    using iterator = const_iterator;

    CubeRows() = default;
    // One table of the cube's own.
    explicit CubeRows(Table<T> rows) {
        append(std::make_shared<const Table<T>>(std::move(rows)));
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const std::vector<Run>& runs() const { return runs_; }

    const_iterator begin() const { return at(0); }
    const_iterator end() const { return const_iterator(this, size_, runs_.size()); }
    const_iterator at(size_t index) const {
        if (index >= size_) return end();
        const size_t run = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin()) - 1;
        return const_iterator(this, index, run);
    }
    const T& operator[](size_t index) const { return *at(index); }
    const T& front() const { return *runs_.front().first; }
    const T& back() const { return runs_.back().first[runs_.back().count - 1]; }

    // Adds rows of a table (a part of one that the caller has shared); empty runs are left out.
    void append(const std::shared_ptr<const Table<T>>& table, const T* first, size_t count) {
        if (count == 0) return;
        int64_t lastQuarter = first->quarterHour;
        for (const T& row : std::span<const T>(first, count)) lastQuarter = std::max<int64_t>(lastQuarter, row.quarterHour);
        if (!runs_.empty() && runs_.back().table == table && runs_.back().first + runs_.back().count == first) {
            runs_.back().count += count;  // continues the last run
            runs_.back().lastQuarter = std::max(runs_.back().lastQuarter, lastQuarter);
        } else {
            starts_.push_back(size_);
            runs_.push_back(Run{table, first, count, lastQuarter});
        }
        size_ += count;
    }
    void append(const std::shared_ptr<const Table<T>>& table) { append(table, table->data(), table->size()); }
    // Adds a whole run of another set, as it is.
    void append(const Run& run) {
        if (run.count == 0) return;
        if (!runs_.empty() && runs_.back().table == run.table && runs_.back().first + runs_.back().count == run.first) {
            runs_.back().count += run.count;
            runs_.back().lastQuarter = std::max(runs_.back().lastQuarter, run.lastQuarter);
        } else {
            starts_.push_back(size_);
            runs_.push_back(run);
        }
        size_ += run.count;
    }
    // Where the row at this address stands, counting from `from`'s run on (rows looked up in
    // ascending order walk the runs once); size() for an address of no run.
    size_t indexOf(const T* row, size_t& fromRun) const {
        for (; fromRun < runs_.size(); ++fromRun) {
            const Run& run = runs_[fromRun];
            if (row >= run.first && row < run.first + run.count)
                return starts_[fromRun] + static_cast<size_t>(row - run.first);
        }
        return size_;
    }

    // The row at an index, counting from `fromRun`'s run on (ascending lookups walk the runs once).
    const T* pointerAt(size_t index, size_t& fromRun) const {
        while (fromRun + 1 < runs_.size() && starts_[fromRun + 1] <= index) ++fromRun;
        return runs_[fromRun].first + (index - starts_[fromRun]);
    }

    friend bool operator==(const CubeRows& a, const CubeRows& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    std::vector<Run> runs_;
    std::vector<size_t> starts_;  // each run's first index
    size_t size_ = 0;
};

}  // namespace quendar::core
