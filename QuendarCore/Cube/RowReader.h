#pragma once
// How the rows of a cube load reach the grouping: SQL functions registered on the reading
// connection copy each row into batches (RowReader), handed to a thread of their own that groups
// them while SQLite reads on (GroupingThread).

#include <sqlite3.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "Cube/RowBatch.h"
#include "Cube/RowGrouper.h"
#include "Foundation/TaskSupport.h"
#include "Store/SQLiteConnection.h"
#include "Store/Statement.h"

namespace quendar::core::cubeload {

// Hands full batches to a thread that groups them while this one reads on: in a complete load,
// reading SQLite and grouping take about as long each.
class GroupingThread {
public:
    explicit GroupingThread(RowGrouper& grouper) : grouper_(grouper) {
        for (RowBatch& batch : batches_) free_.push_back(&batch);
        filling_ = takeFree();
        thread_ = std::thread([this] { work(); });
    }
    ~GroupingThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;  // when still running, the load failed
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    GroupingThread(const GroupingThread&) = delete;
    GroupingThread& operator=(const GroupingThread&) = delete;

    RowBatch& filling() { return *filling_; }

    // Queues the filled batch; a failure of the grouping so far comes out here.
    void submit() {
        {
            std::lock_guard lock(mutex_);
            queued_.push_back(filling_);
        }
        changed_.notify_all();
        filling_ = takeFree();
    }

    // Waits until every batch is grouped; a failure of the grouping comes out here.
    void finish() {
        if (filling_->rows > 0) submit();
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    RowBatch* takeFree() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !free_.empty() || failure_; });
        if (failure_) std::rethrow_exception(failure_);
        RowBatch* batch = free_.back();
        free_.pop_back();
        return batch;
    }

    void work() {
        detail::nameCurrentThread("qm.cube");
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return !queued_.empty() || ending_ || stopping_; });
            if (stopping_) return;
            const bool last = queued_.empty();  // ending, every batch grouped
            RowBatch* batch = last ? nullptr : queued_.front();
            if (!last) queued_.pop_front();
            lock.unlock();
            try {
                if (last) {
                    grouper_.finish();
                    return;
                }
                grouper_.add(*batch);
            } catch (...) {
                lock.lock();
                failure_ = std::current_exception();
                changed_.notify_all();
                return;
            }
            batch->clear();
            lock.lock();
            free_.push_back(batch);
            changed_.notify_all();
        }
    }

    RowGrouper& grouper_;
    std::array<RowBatch, 4> batches_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RowBatch*> free_;
    std::deque<RowBatch*> queued_;
    RowBatch* filling_ = nullptr;
    bool ending_ = false;    // no batch follows the queued ones
    bool stopping_ = false;  // abandoned: stop at once
    std::exception_ptr failure_;
    std::thread thread_;
};

// Receives the rows from the row functions and copies them into batches for the grouping, on a
// thread of its own for a complete load.
class RowReader {
public:
    RowReader(NameInterner& interner, const FactCube::Keys& keys, bool storedAsUtf8, bool groupAside,
              bool oneShare = false, RowGrouper::KeyIndexes* indexes = nullptr)
        : grouper_(interner, keys, oneShare, indexes), storedAsUtf8_(storedAsUtf8) {
        if (!groupAside) return;
        try {
            grouping_.emplace(grouper_);
        } catch (const std::system_error&) {
            // No thread to be had: grouping here is slower, not wrong.
        }
    }

    RowGrouper& grouper() { return grouper_; }

    // Receives the columns of a row of `kind`; a turn's where `numberColumns` and `textColumns`
    // say. A usage-only load's turn reads fewer: the count and keys it does not read are 0 and NULL.
    template <RowKind kind, const auto& numberColumns = turnNumberColumns, const auto& textColumns = turnTextColumns>
    void add(sqlite3_value** values) {
        RowBatch& batch = filling(kind);
        if constexpr (kind == RowKind::call) {
            batch.numbers[batch.rows * callLayout.numbers] = sqlite3_value_int64(values[0]);
            const size_t text = batch.rows * callLayout.texts;
            putText(batch, text, values[1]);
            putText(batch, text + 1, values[2]);
        } else if constexpr (kind == RowKind::turn) {
            int64_t* number = &batch.numbers[batch.rows * turnLayout.numbers];
            for (size_t i = 0; i < numberColumns.size(); ++i) number[i] = sqlite3_value_int64(values[numberColumns[i]]);
            for (size_t i = numberColumns.size(); i < turnLayout.numbers; ++i) number[i] = 0;
            const size_t text = batch.rows * turnLayout.texts;
            for (size_t i = 0; i < textColumns.size(); ++i) putText(batch, text + i, values[textColumns[i]]);
            for (size_t i = textColumns.size(); i < turnLayout.texts; ++i) batch.putNull(text + i);
        } else if constexpr (kind == RowKind::agent) {
            int64_t* number = &batch.numbers[batch.rows * agentLayout.numbers];
            putOptionalNumber(number, values[4]);
            putOptionalNumber(number + 2, values[5]);
            const size_t text = batch.rows * agentLayout.texts;
            for (size_t i = 0; i < 4; ++i) putText(batch, text + i, values[i]);
        } else {
            const size_t text = batch.rows * titleLayout.texts;
            for (size_t i = 0; i < 3; ++i) putText(batch, text + i, values[i]);
        }
        ++batch.rows;
        if (batch.full()) hand();
    }

    // Groups what is left and waits for the grouping.
    void finish() {
        if (grouping_) {
            grouping_->finish();
            grouping_.reset();
            return;
        }
        if (own_.rows > 0) grouper_.add(own_);
        own_.clear();
        grouper_.finish();
    }

private:
    // The batch to fill with rows of one kind; a batch holds one kind only.
    RowBatch& filling(RowKind kind) {
        RowBatch* batch = grouping_ ? &grouping_->filling() : &own_;
        if (batch->rows > 0 && batch->kind != kind) {
            hand();
            batch = grouping_ ? &grouping_->filling() : &own_;
        }
        batch->kind = kind;
        return *batch;
    }

    void hand() {
        if (grouping_) {
            grouping_->submit();
        } else {
            grouper_.add(own_);
            own_.clear();
        }
    }

    static void putOptionalNumber(int64_t* number, sqlite3_value* value) {
        const bool present = sqlite3_value_type(value) != SQLITE_NULL;
        number[0] = present ? 1 : 0;
        number[1] = present ? sqlite3_value_int64(value) : 0;
    }

    // Copies a text column's value as a text column reads it. In a UTF-8 database texts and
    // blobs are taken as stored, without the copy that adding a terminator costs; only an empty
    // value needs its type asked to tell it from NULL. The length comes first: a NULL, common
    // in the name columns, has none, where asking it for bytes would first make it a text.
    void putText(RowBatch& batch, size_t index, sqlite3_value* value) {
        if (storedAsUtf8_) {
            // A number's length is that of its text, which it is from then on.
            if (const int bytes = sqlite3_value_bytes(value); bytes > 0)
                batch.putText(index, {static_cast<const char*>(sqlite3_value_blob(value)), static_cast<size_t>(bytes)});
            else if (sqlite3_value_type(value) == SQLITE_NULL)
                batch.putNull(index);
            else
                batch.putText(index, {});
            return;
        }
        if (sqlite3_value_type(value) == SQLITE_NULL) {
            batch.putNull(index);
            return;
        }
        const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
        batch.putText(index, data ? std::string_view(data, static_cast<size_t>(sqlite3_value_bytes(value))) : std::string_view());
    }

    RowGrouper grouper_;
    const bool storedAsUtf8_;
    RowBatch own_;  // the batch when grouping here
    std::optional<GroupingThread> grouping_;  // last: stopped before the grouper goes
};

// Registers the loader's row functions on a connection; whether texts are stored as UTF-8.
bool registerRowFunctions(SQLiteConnection& connection);

// Steps a row-function statement to its end with the reader bound; a failure inside the reader
// comes out as itself rather than as SQLite's error.
void runLoader(Statement& statement, RowReader& reader);

}  // namespace quendar::core::cubeload
