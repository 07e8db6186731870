#pragma once
// The parsed command line of the tool: the command word, the plain arguments after it, the values
// of the options that take one, and the switches. Every option must be a known one.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::core {

struct CommandArguments {
    std::optional<std::string> command;
    std::vector<std::string> positionals;
    std::map<std::string, std::vector<std::string>> flagValues;  // every value, in command-line order
    std::set<std::string> switches;

    // Options that take a value, given as "--name value" or "--name=value".
    static const std::set<std::string, std::less<>>& valueFlags();
    static const std::set<std::string, std::less<>>& switchFlags();

    // The arguments after the program's name. Throws CommandError (unknownFlag, missingValue).
    static CommandArguments parse(const std::vector<std::string>& arguments);

    bool has(std::string_view switchName) const { return switches.contains(std::string(switchName)); }
    // The last value given for the option.
    std::optional<std::string> value(std::string_view flag) const;
    // The comma-separated names of the option's last value, trimmed, empty ones dropped. Present
    // and empty for "--models=".
    std::optional<std::set<std::string>> list(std::string_view flag) const;

    friend bool operator==(const CommandArguments&, const CommandArguments&) = default;
};

}  // namespace quendar::core
