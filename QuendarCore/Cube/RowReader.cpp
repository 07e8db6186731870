/*
 * Passes rows from SQLite to a RowReader through SQL functions, which registerRowFunctions must
 * put on a connection before a statement calling them is prepared there. runLoader binds a
 * LoaderCall as the statement's first parameter; the functions find the reader through it and
 * leave the reader's exception in it until the statement has stopped.
 */
#include "Cube/RowReader.h"

#include "Cube/LoaderQueries.h"
#include "Store/StoreError.h"

namespace quendar::core::cubeload {

namespace {

// What a row function hands back to the loader: the reader, and the first failure inside it.
struct LoaderCall {
    RowReader& reader;
    std::exception_ptr failure;
};

template <RowKind kind, const RowLayout& layout, const auto&... turnColumns>
void rowFunction(sqlite3_context* context, int count, sqlite3_value** values) {
    // Null unless the argument was bound as a pointer under this same type name, so an ordinary
    // SQL value is turned down below.
    auto* call = static_cast<LoaderCall*>(sqlite3_value_pointer(values[0], loaderPointerType));
    if (!call || count != layout.columns + 1) {
        sqlite3_result_error(context, "The fact cube's row function was called outside the cube loader.", -1);
        return;
    }
    // After the first failure no further row reaches the reader, and that failure is not
    // overwritten.
    if (call->failure) {
        sqlite3_result_error(context, "The fact cube load failed.", -1);
        return;
    }
    try {
        call->reader.add<kind, turnColumns...>(values + 1);
    } catch (...) {
        // Kept because a C++ exception must not unwind through SQLite's C code; the SQL error is
        // what stops the statement.
        call->failure = std::current_exception();
        sqlite3_result_error(context, "The fact cube load failed.", -1);
    }
}

}  // namespace

void runLoader(Statement& statement, RowReader& reader) {
    LoaderCall call{reader, nullptr};
    // No destructor is given: the call lives in this stack frame and SQLite must not free it.
    const int code = sqlite3_bind_pointer(statement.handle(), 1, &call, loaderPointerType, nullptr);
    if (code != SQLITE_OK)
        throw StoreError::sqlite(code, sqlite3_errmsg(sqlite3_db_handle(statement.handle())), statement.sql());
    try {
        statement.run();
    } catch (...) {
        sqlite3_clear_bindings(statement.handle());
        // The reader's own exception goes first, as the statement's error would carry only the
        // general text set in rowFunction.
        if (call.failure) std::rethrow_exception(call.failure);
        throw;
    }
    sqlite3_clear_bindings(statement.handle());  // the pointer dies with this call
}

bool registerRowFunctions(SQLiteConnection& connection) {
    Statement encoding = connection.prepare("PRAGMA encoding");
    sqlite3* database = sqlite3_db_handle(encoding.handle());
    // Another encoding, such as UTF-16le, gives false; a reader told so has SQLite convert each
    // text.
    const bool storedAsUtf8 = encoding.step() && encoding.rawText(0) == "UTF-8";
    struct Function {
        const RowLayout& layout;
        void (*body)(sqlite3_context*, int, sqlite3_value**);
    };
    const Function functions[] = {
        {callLayout, rowFunction<RowKind::call, callLayout>},
        {turnLayout, rowFunction<RowKind::turn, turnLayout>},
        {usageTurnLayout, rowFunction<RowKind::turn, usageTurnLayout, usageTurnNumberColumns, usageTurnTextColumns>},
        {agentLayout, rowFunction<RowKind::agent, agentLayout>},
        {titleLayout, rowFunction<RowKind::title, titleLayout>},
    };
    // Each function takes one argument more than its layout has columns, for the pointer.
    for (const Function& function : functions) {
        // Busy means the function is already there (another reader on this connection made it
        // while a statement runs); it is the same function.
        const int code = sqlite3_create_function_v2(database, function.layout.function, function.layout.columns + 1,
                                                    SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, function.body,
                                                    nullptr, nullptr, nullptr);
        if (code != SQLITE_OK && code != SQLITE_BUSY)
            throw StoreError::sqlite(code, sqlite3_errmsg(database), function.layout.function);
    }
    return storedAsUtf8;
}

}  // namespace quendar::core::cubeload
