/*
 * Reads, checks and writes the price list file, and turns failures into PriceBookError texts or a
 * PriceBookProblem. Loading goes from bytes to JSON to a PriceBook and then through
 * validationProblems(), the same check that saving makes before it writes, so a hand-edited file
 * must meet the rules of a saved one. A missing file counts as the built-in prices, while one that
 * is present but unreadable or invalid is an error, which loadOrDefaults() turns into the built-in
 * prices plus a problem to show. The store keeps only the path, so each load reads the disk again.
 */
#include "Foundation/PriceBookStore.h"

#include <cerrno>
#include <system_error>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/JsonSupport.h"
#include "Foundation/PrivateFiles.h"

namespace quendar::core {

namespace {

std::string errnoMessage(int errorNumber) { return std::generic_category().message(errorNumber); }

// The separator goes only between texts: "a" and "b" with " " give "a b", and an empty list gives
// an empty string.
std::string joinedWith(const std::vector<std::string>& texts, const char* separator) {
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += separator;
        out += texts[i];
    }
    return out;
}

// Only a path that is truly not there means "use the defaults"; any other failure to look
// (a folder without access, say) is left for the read to report.
bool isMissing(const std::filesystem::path& path) {
    struct stat info {};
    // ENOTDIR means a parent in the path is a plain file, so nothing can exist below it.
    return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The whole file, or the errno of the failure.
std::variant<std::string, int> readWhole(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    std::string bytes;
    char buffer[16384];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            // A signal interrupted the read before any byte arrived, so nothing is lost by trying
            // again.
            if (errno == EINTR) continue;
            // Kept before close(), which may overwrite errno.
            int error = errno;
            ::close(fd);
            return error;
        }
        // Zero bytes mean the end of the file; a short read does not, so the loop goes on until
        // then.
        if (count == 0) break;
        bytes.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return bytes;
}

// nlohmann's texts start with "[json.exception.parse_error.101] "; the rest is the useful part.
std::string withoutExceptionTag(const char* text) {
    std::string_view view(text);
    if (view.starts_with("[json.exception.")) {
        size_t end = view.find("] ");
        // Skips the bracket and the space: "[json.exception.parse_error.101] parse error" becomes
        // "parse error". Without a closing "] " the text stays whole.
        if (end != std::string_view::npos) view.remove_prefix(end + 2);
    }
    return std::string(view);
}

// Every expected failure leaves as a PriceBookError: read, syntax and decoding failures as
// unreadable with the path, broken price rules as invalid with the list of problems.
PriceBook decodedOrThrow(const std::filesystem::path& url) {
    const std::string path = url.native();
    auto read = readWhole(url);
    if (const int* error = std::get_if<int>(&read)) throw PriceBookError::unreadable(path, errnoMessage(*error));
    PriceBook book;
    try {
        book = json::Json::parse(std::get<std::string>(read)).get<PriceBook>();
    } catch (const json::DecodeError& error) {
        throw PriceBookError::unreadable(path, error.what());
    } catch (const json::Json::exception& error) {
        throw PriceBookError::unreadable(path, withoutExceptionTag(error.what()));
    }
    std::vector<std::string> problems = book.validationProblems();
    if (!problems.empty()) throw PriceBookError::invalid(std::move(problems));
    return book;
}

}  // namespace

PriceBookError::PriceBookError(Kind kind, std::string path, std::string reason, std::vector<std::string> problems)
    : kind_(kind), path_(std::move(path)), reason_(std::move(reason)), problems_(std::move(problems)) {
    // The text is built from the members because the parameters have already been moved from.
    switch (kind_) {
        case Kind::unreadable: message_ = "Could not read prices from " + path_ + ": " + reason_; break;
        case Kind::invalid: message_ = "The price list is not valid: " + joinedWith(problems_, " "); break;
        case Kind::unwritable: message_ = "Could not save prices to " + path_ + ": " + reason_; break;
    }
}

PriceBookError PriceBookError::unreadable(std::string path, std::string reason) {
    return PriceBookError(Kind::unreadable, std::move(path), std::move(reason), {});
}

PriceBookError PriceBookError::invalid(std::vector<std::string> problems) {
    return PriceBookError(Kind::invalid, {}, {}, std::move(problems));
}

PriceBookError PriceBookError::unwritable(std::string path, std::string reason) {
    return PriceBookError(Kind::unwritable, std::move(path), std::move(reason), {});
}

std::string PriceBookError::technicalDetail() const {
    return kind_ == Kind::invalid ? joinedWith(problems_, " ") : reason_;
}

PriceBookProblem PriceBookProblem::fromError(std::string path, const std::exception& error) {
    // The cast tells the store's own errors, whose message names the path, from others such as
    // std::bad_alloc, which offer only what().
    const auto* priceError = dynamic_cast<const PriceBookError*>(&error);
    return PriceBookProblem{fixedMessage, priceError ? priceError->message() : std::string(error.what()),
                            std::move(path)};
}

void to_json(json::Json& out, const PriceBookProblem& p) {
    out = json::Json{{"message", p.message}, {"technicalDetail", p.technicalDetail}, {"path", p.path}};
}

void from_json(const json::Json& in, PriceBookProblem& p) {
    p.message = json::requireString(in, "message");
    p.technicalDetail = json::requireString(in, "technicalDetail");
    p.path = json::requireString(in, "path");
}

PriceBookStore PriceBookStore::besideDatabase(const std::filesystem::path& database) {
    return PriceBookStore(database.parent_path() / fileName);
}

std::filesystem::path PriceBookStore::movedAsideUrl() const {
    // Appended to the whole name, since replace_extension() would turn "prices.json" into
    // "prices.invalid".
    return std::filesystem::path(url_.native() + "." + invalidExtension);
}

PriceBook PriceBookStore::load() const {
    if (isMissing(url_)) return PriceBook::defaults();
    return decodedOrThrow(url_);
}

std::pair<PriceBook, std::optional<PriceBookProblem>> PriceBookStore::loadOrDefaults() const {
    try {
        return {load(), std::nullopt};
    } catch (const PriceBookError& error) {
        return {PriceBook::defaults(), PriceBookProblem::fromError(url_.native(), error)};
    } catch (const std::exception& error) {  // e.g. out of memory on an absurdly large file
        return {PriceBook::defaults(), PriceBookProblem::fromError(url_.native(), error)};
    }
}

void PriceBookStore::save(const PriceBook& book) const {
    std::vector<std::string> problems = book.validationProblems();
    if (!problems.empty()) throw PriceBookError::invalid(std::move(problems));
    try {
        std::filesystem::path folder = url_.parent_path();
        // A bare file name has no parent folder to create. False leaves the permissions of an
        // existing folder alone.
        if (!folder.empty()) PrivateFiles::ensureFolder(folder, false);
        // nlohmann objects keep their keys sorted, so every object is written in key order.
        std::string text = json::dumpSorted(json::Json(book), 2);
        text += '\n';
        PrivateFiles::write(text, url_);
    } catch (const FileError& error) {
        // FileError's what() is only the system's text, so the path is added here and appears once
        // in the message.
        throw PriceBookError::unwritable(url_.native(), error.what());
    }
}

void PriceBookStore::moveAside() const {
    // With no file there is nothing to keep, and an older moved-aside copy stays.
    if (isMissing(url_)) return;
    const std::filesystem::path target = movedAsideUrl();
    // One rename replaces an older moved-aside copy atomically: if it fails, both files stay.
    if (::rename(url_.c_str(), target.c_str()) != 0)
        throw PriceBookError::unwritable(target.native(), errnoMessage(errno));
}

PriceBook PriceBookStore::reset() const {
    // A file that is already gone is the wanted result, so resetting twice succeeds.
    if (::unlink(url_.c_str()) != 0 && errno != ENOENT)
        throw PriceBookError::unwritable(url_.native(), errnoMessage(errno));
    return PriceBook::defaults();
}

}  // namespace quendar::core

size_t std::hash<quendar::core::PriceBookProblem>::operator()(const quendar::core::PriceBookProblem& p) const noexcept {
    std::hash<std::string> h;
    // Multiplying between fields makes their order count, so swapped texts normally hash
    // differently.
    return (h(p.message) * 1000003u ^ h(p.technicalDetail)) * 1000003u ^ h(p.path);
}
