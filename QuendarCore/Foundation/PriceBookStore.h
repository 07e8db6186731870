#pragma once
// The user's price list in "prices.json" beside the usage database: reading it (falling back to
// the built-in prices when it is damaged), saving it privately and atomically, moving a damaged
// copy aside and resetting to the built-in prices.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/JsonFwd.h"
#include "Foundation/PriceBook.h"

namespace quendar::core {

class PriceBookError : public std::exception {
public:
    enum class Kind { unreadable, invalid, unwritable };

    static PriceBookError unreadable(std::string path, std::string reason);
    static PriceBookError invalid(std::vector<std::string> problems);
    static PriceBookError unwritable(std::string path, std::string reason);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }      // unreadable, unwritable
    const std::string& reason() const { return reason_; }  // the system's text for the failure
    const std::vector<std::string>& problems() const { return problems_; }  // invalid

    // The user-facing text, e.g. "Could not read prices from <path>: <reason>".
    const std::string& message() const { return message_; }
    // The underlying failure alone: the reason, or the problems joined.
    std::string technicalDetail() const;
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const PriceBookError& a, const PriceBookError& b) {
        return a.kind_ == b.kind_ && a.path_ == b.path_ && a.reason_ == b.reason_ && a.problems_ == b.problems_;
    }

private:
    PriceBookError(Kind kind, std::string path, std::string reason, std::vector<std::string> problems);

    Kind kind_;
    std::string path_;
    std::string reason_;
    std::vector<std::string> problems_;
    std::string message_;
};

// Why the saved price list is not in use, for the app to show.
struct PriceBookProblem {
    std::string message;
    std::string technicalDetail;
    std::string path;

    static constexpr const char* fixedMessage =
        "Your saved price list could not be read, so the built-in prices are in use. Saving or resetting "
        "prices in Settings replaces it; the damaged file is kept beside it.";

    // technicalDetail is a PriceBookError's user-facing text, else the error's what().
    static PriceBookProblem fromError(std::string path, const std::exception& error);

    friend bool operator==(const PriceBookProblem&, const PriceBookProblem&) = default;
};

void to_json(json::Json& out, const PriceBookProblem& problem);
void from_json(const json::Json& in, PriceBookProblem& problem);

class PriceBookStore {
public:
    static constexpr const char* fileName = "prices.json";
    static constexpr const char* invalidExtension = "invalid";

    explicit PriceBookStore(std::filesystem::path url) : url_(std::move(url)) {}
    static PriceBookStore besideDatabase(const std::filesystem::path& database);

    const std::filesystem::path& url() const { return url_; }
    // The name a damaged file is moved to: "prices.json.invalid" in the same folder.
    std::filesystem::path movedAsideUrl() const;

    // The saved book, or the built-in one when there is no file. Throws PriceBookError.
    PriceBook load() const;
    // Never throws: a damaged or invalid file gives the built-in book and a problem.
    std::pair<PriceBook, std::optional<PriceBookProblem>> loadOrDefaults() const;
    // Refuses an invalid book before touching the disk. Throws PriceBookError.
    void save(const PriceBook& book) const;
    // Renames the file to its moved-aside name, replacing an older one. Throws PriceBookError.
    void moveAside() const;
    // Removes the file so the built-in prices apply again. Throws PriceBookError.
    PriceBook reset() const;

private:
    std::filesystem::path url_;
};

}  // namespace quendar::core

template <>
struct std::hash<quendar::core::PriceBookProblem> {
    size_t operator()(const quendar::core::PriceBookProblem& problem) const noexcept;
};
