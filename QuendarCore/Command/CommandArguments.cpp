/*
 * Turns the raw arguments into a command word, positionals, option values and switches in one pass
 * from left to right. Two fixed tables decide how a token is read: a name in the switch table
 * stands alone, while a name in the value table takes its text from after "=" or from the next
 * argument. The lookups then work on what that pass stored, and list builds on value, so both
 * follow the last occurrence of an option.
 */
#include "Command/CommandArguments.h"

#include "Command/CommandError.h"
#include "Foundation/Unicode.h"

namespace quendar::core {

namespace {

// Spaces of every kind and tabs; line breaks stay.
bool isBlank(char32_t scalar) {
    return scalar == U'\t' || unicode::generalCategoryOf(scalar) == unicode::GeneralCategory::spaceSeparator;
}

// Walks the text scalar by scalar, since a blank may take several bytes. begin stays at
// text.size() until the first non-blank is met, and end moves past each further one, so inner
// blanks survive: " a b " gives begin 1 and end 4, hence "a b". Text that is empty or all blank
// leaves end at 0 and returns an empty string.
std::string trimmedBlanks(std::string_view text) {
    size_t begin = text.size();
    size_t end = 0;
    size_t position = 0;
    while (position < text.size()) {
        size_t start = position;
        char32_t scalar = unicode::decodeScalar(text, position);
        if (!isBlank(scalar)) {
            if (begin == text.size()) begin = start;
            end = position;
        }
    }
    if (begin >= end) return {};
    return std::string(text.substr(begin, end - begin));
}

}  // namespace

const std::set<std::string, std::less<>>& CommandArguments::valueFlags() {
    static const std::set<std::string, std::less<>> flags{"--root",   "--range",    "--format",   "--out",
                                                          "--models", "--projects", "--branches", "--screen"};
    return flags;
}

const std::set<std::string, std::less<>>& CommandArguments::switchFlags() {
    static const std::set<std::string, std::less<>> flags{"--full", "--json",       "--help", "-h",   "--version",
                                                          "-V",     "--save-roots", "--set",  "--reset"};
    return flags;
}

CommandArguments CommandArguments::parse(const std::vector<std::string>& arguments) {
    CommandArguments parsed;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // A lone "-" and an empty argument count as plain words, not options.
        bool isOption = argument.size() > 1 && argument.front() == '-';
        if (!isOption) {
            if (!parsed.command) {
                parsed.command = argument;
            } else {
                parsed.positionals.push_back(argument);
            }
            continue;
        }
        size_t equals = argument.find('=');
        std::string name = argument.substr(0, equals);
        std::optional<std::string> inlineValue;
        // Only the first "=" splits, so "--root=a=b" gives the value "a=b"; "--root=" gives an
        // empty value, which differs from none.
        if (equals != std::string::npos) inlineValue = argument.substr(equals + 1);

        if (!inlineValue && switchFlags().contains(name)) {
            parsed.switches.insert(name);
            continue;
        }
        // A switch given a value (--json=1) is no option either.
        if (!valueFlags().contains(name)) throw CommandError::unknownFlag(name);
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (index + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like, so "--out --json" stores "--json"
            // as the value. Advancing index keeps the loop from reading it again.
            value = arguments[++index];
        } else {
            throw CommandError::missingValue(name);
        }
        parsed.flagValues[name].push_back(std::move(value));
    }
    return parsed;
}

std::optional<std::string> CommandArguments::value(std::string_view flag) const {
    auto found = flagValues.find(std::string(flag));
    if (found == flagValues.end() || found->second.empty()) return std::nullopt;
    return found->second.back();
}

std::optional<std::set<std::string>> CommandArguments::list(std::string_view flag) const {
    std::optional<std::string> last = value(flag);
    if (!last) return std::nullopt;
    std::set<std::string> names;
    std::string_view rest = *last;
    while (true) {
        size_t comma = rest.find(',');
        std::string name = trimmedBlanks(rest.substr(0, comma));
        if (!name.empty()) names.insert(std::move(name));
        // The check comes after the insert because the last name has no comma behind it: "a, ,b"
        // yields a and b.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return names;
}

}  // namespace quendar::core
