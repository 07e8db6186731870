/*
 * Turns each error case into two texts by visiting the variant: a sentence for the user, built
 * once at construction, and a compact form for logs, built on each call. Both visitors name every
 * alternative, so a case added to the variant does not compile until it has a text in each.
 */
#include "Command/CommandError.h"

namespace quendar::core {

namespace {

// Merges several lambdas into one visitor; the using declaration brings all their call operators
// into one overload set, from which std::visit picks by the type held.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets the template arguments be deduced from the lambdas in the braces.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// The visit reads case_, not errorCase, which has already been moved from. Every lambda must
// return std::string, as std::visit needs one common result type.
CommandError::CommandError(Case errorCase) : case_(std::move(errorCase)) {
    message_ = std::visit(
        Overloaded{
            [](const UnknownCommand& c) { return "Unknown command " + inQuotes(c.word) + "."; },
            [](const UnknownFlag& c) { return "Unknown option " + c.name + "."; },
            [](const MissingValue& c) { return c.flag + " needs a value."; },
            [](const InvalidValue& c) {
                return c.flag + " " + c.value + " is not valid; expected " + c.expected + ".";
            },
            [](const UnexpectedArgument& c) { return "Unexpected argument " + inQuotes(c.argument) + "."; },
            [](const MissingArgument& c) { return "Missing " + c.what + "."; },
            [](const NoDatabase& c) {
                return "No usage database at " + c.path +
                       ". Run `quendarmeter scan` first to create it (set QUENDARMETER_DB to use another location).";
            },
            [](const WriteFailed& c) { return "Could not write " + c.path + ": " + c.reason; },
            [](const OpenFailed& c) { return "Could not open QuendarMeter: " + c.reason; },
        },
        case_);
}

// For an invalid value the expected form is left out; only message() tells it.
std::string CommandError::technicalDetail() const {
    return std::visit(
        Overloaded{
            [](const UnknownCommand& c) { return "unknownCommand(" + c.word + ")"; },
            [](const UnknownFlag& c) { return "unknownFlag(" + c.name + ")"; },
            [](const MissingValue& c) { return "missingValue(" + c.flag + ")"; },
            [](const InvalidValue& c) { return "invalidValue(" + c.flag + ", " + c.value + ")"; },
            [](const UnexpectedArgument& c) { return "unexpectedArgument(" + c.argument + ")"; },
            [](const MissingArgument& c) { return "missingArgument(" + c.what + ")"; },
            [](const NoDatabase& c) { return "noDatabase(" + c.path + ")"; },
            [](const WriteFailed& c) { return "writeFailed(" + c.path + ", " + c.reason + ")"; },
            [](const OpenFailed& c) { return "openFailed(" + c.reason + ")"; },
        },
        case_);
}

}  // namespace quendar::core
