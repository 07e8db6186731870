#pragma once
// The errors of reading a log file: opening it, reading it, or finding that it is not a regular file
// (IngestError), and a file that could not be read consistently (FileReadProblem). Their messages
// become scan issues.

#include <exception>
#include <string>

namespace quendar::core {

class IngestError : public std::exception {
public:
    enum class Case { cannotOpen, readFailed, notRegularFile };

    static IngestError cannotOpen(std::string path, int code);
    static IngestError readFailed(std::string path, int code);
    static IngestError notRegularFile(std::string path);

    Case errorCase() const { return case_; }
    const std::string& path() const { return path_; }
    int code() const { return code_; }  // errno; 0 for notRegularFile

    // The user-facing text, e.g. "Could not open /x.jsonl: No such file or directory."
    const std::string& message() const { return message_; }
    // For logs: the case and the raw error number.
    std::string detail() const;
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const IngestError& a, const IngestError& b) {
        return a.case_ == b.case_ && a.path_ == b.path_ && a.code_ == b.code_;
    }

private:
    IngestError(Case errorCase, std::string path, int code);

    Case case_;
    std::string path_;
    int code_;
    std::string message_;
};

// A log file that changed under the reader or whose tracking windows could not be fingerprinted.
class FileReadProblem : public std::exception {
public:
    explicit FileReadProblem(std::string message) : message_(std::move(message)) {}

    static FileReadProblem changedWhileRead(const std::string& path);

    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const FileReadProblem& a, const FileReadProblem& b) { return a.message_ == b.message_; }

private:
    std::string message_;
};

// The C library's text for an error number (strerror), safe to call from any thread.
std::string systemErrorText(int code);

}  // namespace quendar::core
