#pragma once
// The cube's session titles by session id, held compactly: every id and title in one block of
// text, four numbers per session and an open-addressed index. A map of strings held some 200
// bytes a session besides the texts (16 MB for 83,000 titled sessions).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Analytics/SessionFacts.h"
#include "Cube/TextKeyIndex.h"

namespace quendar::core {

class SessionTitleMap {
public:
    static constexpr int32_t none = -1;

    SessionTitleMap() = default;
    SessionTitleMap(std::initializer_list<std::pair<std::string, SessionTitles>> entries);

    // Sets the titles of a session, replacing any it had. Throws std::length_error past 4 GiB of text.
    void insert_or_assign(std::string_view id, std::optional<std::string_view> custom,
                          std::optional<std::string_view> generated);
    void insert_or_assign(std::string_view id, const SessionTitles& titles) {
        insert_or_assign(id, optionalView(titles.custom), optionalView(titles.generated));
    }
    // Gives back the room kept for growth, once nothing more is added.
    void shrinkToFit();

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Entries are numbered 0 .. size() - 1; none for an id without titles.
    int32_t indexOf(std::string_view id) const;
    size_t count(std::string_view id) const { return indexOf(id) == none ? 0 : 1; }
    std::string_view id(int32_t index) const { return text(entries_[static_cast<size_t>(index)].id()); }
    std::optional<std::string_view> custom(int32_t index) const {
        return optionalText(entries_[static_cast<size_t>(index)].custom());
    }
    std::optional<std::string_view> generated(int32_t index) const {
        return optionalText(entries_[static_cast<size_t>(index)].generated());
    }
    SessionTitles titles(int32_t index) const;
    std::optional<SessionTitles> find(std::string_view id) const;
    // Throws std::out_of_range for an id without titles.
    SessionTitles at(std::string_view id) const;

    // The same sessions with the same titles, in any order.
    friend bool operator==(const SessionTitleMap& a, const SessionTitleMap& b);

private:
    static constexpr uint32_t absent = UINT32_MAX;
    struct Span {
        uint32_t offset = 0;
        uint32_t length = absent;
    };
    // The id's text at `offset`, the custom title's right after it, then the generated one's.
    struct Entry {
        uint32_t offset = 0;
        uint32_t idLength = 0;
        uint32_t customLength = absent;
        uint32_t generatedLength = absent;

        Span id() const { return {offset, idLength}; }
        Span custom() const { return {offset + idLength, customLength}; }
        Span generated() const {
            return {offset + idLength + (customLength == absent ? 0 : customLength), generatedLength};
        }
    };

    static std::optional<std::string_view> optionalView(const std::optional<std::string>& text) {
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    }
    std::string_view text(Span span) const { return std::string_view(text_).substr(span.offset, span.length); }
    std::optional<std::string_view> optionalText(Span span) const {
        return span.length == absent ? std::nullopt : std::optional<std::string_view>(text(span));
    }
    auto idOfEntry() const {
        return [this](uint32_t entry) { return text(entries_[entry].id()); };
    }

    std::string text_;
    std::vector<Entry> entries_;
    TextKeyIndex index_;
};

}  // namespace quendar::core
