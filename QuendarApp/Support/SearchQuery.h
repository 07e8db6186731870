#pragma once
// The window's search text as the searchable screens apply it to names from the loaded record:
// spaces and tabs trimmed from both ends (line breaks stay), lower-cased by Unicode's own mapping
// (no locale rules), and matched as a substring, with both sides in canonical composition so that
// "é" typed one way finds "é" stored the other. No word boundaries, wildcards or accent folding.

#include <string>
#include <string_view>

namespace quendar::app {

class SearchQuery {
public:
    explicit SearchQuery(std::string_view typed);

    // Nothing left after trimming: every row matches.
    bool isEmpty() const { return needle_.empty(); }
    // The trimmed, lower-cased, composed text that is looked for.
    const std::string& needle() const { return needle_; }
    // Whether the candidate, lower-cased and composed, contains the needle (always for an empty query).
    bool matches(std::string_view candidate) const;

    // Lower-cased, then in canonical composition (NFC).
    static std::string folded(std::string_view text);
    // Spaces and tabs removed from both ends, nothing else.
    static std::string_view trimmedBlanks(std::string_view text);

private:
    std::string needle_;
};

}  // namespace quendar::app
