#pragma once
// The fact cube's table of names: every text of every name column gets one small id, 0, 1, 2, ...
// in order of first occurrence; -1 is never an id and stands for "no value".

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quendar::core {

class NameInterner {
public:
    static constexpr int32_t none = -1;

    NameInterner() = default;
    // Copies rebuild their index, whose keys view the copy's own names.
    NameInterner(const NameInterner& other);
    NameInterner& operator=(const NameInterner& other);
    NameInterner(NameInterner&&) noexcept = default;
    NameInterner& operator=(NameInterner&&) noexcept = default;

    // The id of the text, adding it when new. Throws std::length_error once the 32-bit ids run out.
    int32_t intern(std::string_view text);
    // The id of a text already interned.
    std::optional<int32_t> find(std::string_view text) const;
    // The text of an id; the empty text for an id outside the table (including -1).
    const std::string& name(int32_t id) const;

    int32_t count() const { return static_cast<int32_t>(names_.size()); }
    // Index = id. A deque, so adding a name never moves the others that the index views.
    const std::deque<std::string>& names() const { return names_; }

    friend bool operator==(const NameInterner& a, const NameInterner& b) { return a.names_ == b.names_; }

private:
    struct ViewHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    void rebuildIndex();

    std::deque<std::string> names_;
    std::unordered_map<std::string_view, int32_t, ViewHash, std::equal_to<>> indices_;
};

}  // namespace quendar::core
