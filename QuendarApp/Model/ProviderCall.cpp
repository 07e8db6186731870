/*
 * Turns a stored exception into its message by rethrowing it and catching it by type; a null
 * pointer gives an empty text.
 */
#include "Model/ProviderCall.h"

#include "Data/ProviderError.h"

namespace quendar::app {

std::string failureMessage(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const ProviderError& providerError) {
        return providerError.message();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "The operation couldn't be completed.";
    }
}

}  // namespace quendar::app
