/*
 * Builds the texts of file reading errors: the named factories pass a case, path and error number
 * to one constructor, which composes the user-facing message, while detail composes the log form
 * on request.
 */
#include "Ingest/IngestError.h"

#include <cstring>

namespace quendar::core {

std::string systemErrorText(int code) {
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling the buffer.
    return ::strerror_r(code, buffer, sizeof buffer);
}

// The message is composed once here, so what() can return a pointer into it without allocating.
// The body reads path_ because the parameter has already been moved from.
IngestError::IngestError(Case errorCase, std::string path, int code)
    : case_(errorCase), path_(std::move(path)), code_(code) {
    switch (case_) {
    case Case::cannotOpen: message_ = "Could not open " + path_ + ": " + systemErrorText(code_) + "."; break;
    case Case::readFailed: message_ = "Could not read " + path_ + ": " + systemErrorText(code_) + "."; break;
    case Case::notRegularFile: message_ = "Skipped " + path_ + ": it is not a regular file."; break;
    }
}

IngestError IngestError::cannotOpen(std::string path, int code) { return {Case::cannotOpen, std::move(path), code}; }
IngestError IngestError::readFailed(std::string path, int code) { return {Case::readFailed, std::move(path), code}; }
IngestError IngestError::notRegularFile(std::string path) { return {Case::notRegularFile, std::move(path), 0}; }

std::string IngestError::detail() const {
    switch (case_) {
    case Case::cannotOpen: return "cannotOpen(errno " + std::to_string(code_) + ") " + path_;
    case Case::readFailed: return "readFailed(errno " + std::to_string(code_) + ") " + path_;
    case Case::notRegularFile: return "notRegularFile " + path_;
    }
    // Reached only if case_ holds none of the listed values; the switch has no default, so every
    // enumerator needs its own return above.
    return path_;
}

FileReadProblem FileReadProblem::changedWhileRead(const std::string& path) {
    return FileReadProblem("The file " + path + " changed while it was read; it will be read again on the next scan.");
}

}  // namespace quendar::core
