#pragma once
// The one error every data provider throws (besides cancellation, the core's OperationCancelled,
// which is never wrapped), with the message a screen shows beside its retry button.

#include <exception>
#include <string>

namespace quendar::app {

class ProviderError : public std::exception {
public:
    enum class Kind {
        sessionNotFound, storage, scanFailed, invalidPrices, settings, exportFailed, scanInProgress, databaseReplaced
    };

    // "The session <first 8 characters of id> is no longer in the database."
    static ProviderError sessionNotFound(std::string sessionId);
    // "The usage database could not be read. " + message
    static ProviderError storage(std::string message);
    // "The scan stopped early. " + message
    static ProviderError scanFailed(std::string message);
    // "Those prices can't be saved. " + message
    static ProviderError invalidPrices(std::string message);
    // "The setting couldn't be saved. " + message
    static ProviderError settings(std::string message);
    // "The export couldn't be created. " + message
    static ProviderError exportFailed(std::string message);
    // "A scan is already running. It will finish shortly."
    static ProviderError scanInProgress();
    // "The usage database was removed or replaced while QuendarMeter was open." The provider then
    // writes nothing more into the file it opened; the model opens the one at the path again.
    static ProviderError databaseReplaced();

    Kind kind() const { return kind_; }
    // The session id or the message the error was made with; empty for scanInProgress and databaseReplaced.
    const std::string& payload() const { return payload_; }
    // The user-facing text.
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // Technical context for traces (an underlying error's text); not part of equality.
    const std::string& detail() const { return detail_; }
    ProviderError withDetail(std::string detail) const;

    // Same kind and payload: two sessionNotFound errors whose ids differ after the eighth
    // character are unequal although their messages read the same.
    friend bool operator==(const ProviderError& a, const ProviderError& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

private:
    ProviderError(Kind kind, std::string payload, std::string message)
        : kind_(kind), payload_(std::move(payload)), message_(std::move(message)) {}

    Kind kind_;
    std::string payload_;
    std::string message_;
    std::string detail_;
};

// The text a user is shown for any failure: a provider error's message, else the error's own
// text; the one rule for every view and notice.
std::string failureMessage(const std::exception_ptr& error);

}  // namespace quendar::app
