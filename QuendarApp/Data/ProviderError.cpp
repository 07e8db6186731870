/*
 * Builds each provider error from a kind, a payload and a finished sentence for the user, and
 * turns a stored exception of whatever type into display text. The factories that take an argument
 * compose their sentence from it before moving it into the payload, so that order of statements
 * must stay. Kind and payload identify the error, while the sentence is what failureMessage later
 * hands to a screen.
 */
#include "Data/ProviderError.h"

#include "Foundation/Unicode.h"

namespace quendar::app {

// The payload keeps the whole id, and only the sentence is shortened: "0123456789ab" is shown as
// "01234567".
ProviderError ProviderError::sessionNotFound(std::string sessionId) {
    std::string message = "The session " + core::unicode::graphemePrefix(sessionId, 8) + " is no longer in the database.";
    return ProviderError(Kind::sessionNotFound, std::move(sessionId), std::move(message));
}

ProviderError ProviderError::storage(std::string message) {
    std::string text = "The usage database could not be read. " + message;
    return ProviderError(Kind::storage, std::move(message), std::move(text));
}

ProviderError ProviderError::scanFailed(std::string message) {
    std::string text = "The scan stopped early. " + message;
    return ProviderError(Kind::scanFailed, std::move(message), std::move(text));
}

ProviderError ProviderError::invalidPrices(std::string message) {
    std::string text = "Those prices can't be saved. " + message;
    return ProviderError(Kind::invalidPrices, std::move(message), std::move(text));
}

ProviderError ProviderError::settings(std::string message) {
    std::string text = "The setting couldn't be saved. " + message;
    return ProviderError(Kind::settings, std::move(message), std::move(text));
}

ProviderError ProviderError::exportFailed(std::string message) {
    std::string text = "The export couldn't be created. " + message;
    return ProviderError(Kind::exportFailed, std::move(message), std::move(text));
}

ProviderError ProviderError::scanInProgress() {
    // With an empty payload, two of these errors compare equal by kind alone.
    return ProviderError(Kind::scanInProgress, {}, "A scan is already running. It will finish shortly.");
}

ProviderError ProviderError::databaseReplaced() {
    return ProviderError(Kind::databaseReplaced, {},
                         "The usage database was removed or replaced while QuendarMeter was open.");
}

std::string failureMessage(const std::exception_ptr& error) {
    // std::rethrow_exception requires a non-null pointer, so no error has to leave here, as an
    // empty text.
    if (!error) return {};
    try {
        // An exception_ptr reveals its type only by being rethrown. The handlers go from narrow to
        // wide: ProviderError must precede std::exception, its base, and the last one takes thrown
        // values of other types, which carry no text to show.
        std::rethrow_exception(error);
    } catch (const ProviderError& providerError) {
        return providerError.message();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "The operation couldn't be completed.";
    }
}

// Changes a copy, so the original keeps its own detail; a second call replaces the earlier detail
// instead of adding to it.
ProviderError ProviderError::withDetail(std::string detail) const {
    ProviderError copy = *this;
    copy.detail_ = std::move(detail);
    return copy;
}

}  // namespace quendar::app
