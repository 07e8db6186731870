/*
 * Carries one failure of the tool as a variant of small structs, each holding just the values its
 * text needs. The static factories wrap those values in the matching struct and pass it to the
 * constructor, which derives the message from it. Callers can then print the message, ask for a
 * particular case with as(), or test isUsageError(). That test compares the variant's index with
 * 5, so the order of the alternatives in Case matters: a usage error must stay among the first
 * six, and a new failure belongs after them.
 */
#pragma once
// The command-line tool's error: nine cases, the first six usage errors (exit status 64), the
// rest failures (exit status 1). message() is the text printed after "quendarmeter: ".

#include <exception>
#include <string>
#include <variant>

namespace quendar::core {

class CommandError : public std::exception {
public:
    struct UnknownCommand {
        std::string word;
        friend bool operator==(const UnknownCommand&, const UnknownCommand&) = default;
    };
    struct UnknownFlag {
        std::string name;
        friend bool operator==(const UnknownFlag&, const UnknownFlag&) = default;
    };
    struct MissingValue {
        std::string flag;
        friend bool operator==(const MissingValue&, const MissingValue&) = default;
    };
    // expected is a phrase that completes "is not valid; expected ...", so it carries no full stop
    // of its own.
    struct InvalidValue {
        std::string flag;
        std::string value;
        std::string expected;
        friend bool operator==(const InvalidValue&, const InvalidValue&) = default;
    };
    struct UnexpectedArgument {
        std::string argument;
        friend bool operator==(const UnexpectedArgument&, const UnexpectedArgument&) = default;
    };
    // what is a phrase set between "Missing " and a full stop.
    struct MissingArgument {
        std::string what;
        friend bool operator==(const MissingArgument&, const MissingArgument&) = default;
    };
    struct NoDatabase {
        std::string path;
        friend bool operator==(const NoDatabase&, const NoDatabase&) = default;
    };
    // reason ends the message as it stands, with no full stop added; the same holds for
    // OpenFailed.
    struct WriteFailed {
        std::string path;
        std::string reason;
        friend bool operator==(const WriteFailed&, const WriteFailed&) = default;
    };
    struct OpenFailed {
        std::string reason;
        friend bool operator==(const OpenFailed&, const OpenFailed&) = default;
    };
    using Case = std::variant<UnknownCommand, UnknownFlag, MissingValue, InvalidValue, UnexpectedArgument,
                              MissingArgument, NoDatabase, WriteFailed, OpenFailed>;

    explicit CommandError(Case errorCase);

    static CommandError unknownCommand(std::string word) { return CommandError(UnknownCommand{std::move(word)}); }
    static CommandError unknownFlag(std::string name) { return CommandError(UnknownFlag{std::move(name)}); }
    static CommandError missingValue(std::string flag) { return CommandError(MissingValue{std::move(flag)}); }
    static CommandError invalidValue(std::string flag, std::string value, std::string expected) {
        return CommandError(InvalidValue{std::move(flag), std::move(value), std::move(expected)});
    }
    static CommandError unexpectedArgument(std::string argument) {
        return CommandError(UnexpectedArgument{std::move(argument)});
    }
    static CommandError missingArgument(std::string what) { return CommandError(MissingArgument{std::move(what)}); }
    static CommandError noDatabase(std::string path) { return CommandError(NoDatabase{std::move(path)}); }
    static CommandError writeFailed(std::string path, std::string reason) {
        return CommandError(WriteFailed{std::move(path), std::move(reason)});
    }
    static CommandError openFailed(std::string reason) { return CommandError(OpenFailed{std::move(reason)}); }

    const Case& errorCase() const { return case_; }
    // Null when another case is held. The pointer leads into this error, so it must not outlive
    // it.
    template <typename C>
    const C* as() const { return std::get_if<C>(&case_); }

    // The six cases that mean the command line itself was wrong.
    bool isUsageError() const { return case_.index() <= 5; }

    const std::string& message() const { return message_; }
    // The case name and its values, for logs.
    std::string technicalDetail() const;
    // Points into message_, which is built beforehand, so nothing is allocated here and noexcept
    // holds. The pointer is good only as long as the error itself.
    const char* what() const noexcept override { return message_.c_str(); }

    // Comparing the cases is enough, because the message follows entirely from the case.
    friend bool operator==(const CommandError& a, const CommandError& b) { return a.case_ == b.case_; }

private:
    // The source of both texts; no member function shown here changes it after construction, which
    // keeps message_ in step with it.
    Case case_;
    std::string message_;
};

}  // namespace quendar::core
