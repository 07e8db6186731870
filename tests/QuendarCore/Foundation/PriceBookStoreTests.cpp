/*
 * Exercises a price list kept in a JSON file, using real files in a fresh temporary folder for
 * each fixture test. A missing file stands for the default prices. A file that cannot be read or
 * fails validation makes load() throw, while loadOrDefaults() turns the same failure into the
 * defaults plus a problem to show. Such a file stays in place until moveAside() renames it, after
 * which save() can write a new one, and reset() deletes the price file to return to the defaults.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "Foundation/JsonSupport.h"
#include "Foundation/PriceBookStore.h"

using namespace quendar::core;
namespace fs = std::filesystem;

namespace {

// The first entry has no label and the second has an unknown key, so loading this text covers both
// an absent optional value and a key to be ignored.
constexpr const char* kValidFile = R"({
  "effectiveDate": "2025-06-01",
  "entries": [
    {"pattern": "opus", "rates": {"input": 5, "output": 25, "cacheRead": 0.5, "cacheWrite5m": 6.25, "cacheWrite1h": 10}},
    {"pattern": "mine", "label": "Mine", "extra": true,
     "rates": {"input": 1, "output": 2, "cacheRead": 3, "cacheWrite5m": 4, "cacheWrite1h": 5}}
  ]
})";

// GoogleTest builds a new fixture object for each test, so no file carries over from one test to
// the next. The price file itself does not exist until a test writes it.
class PriceBookStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place with the name it picked, so it needs a
        // writable buffer, and the same string then holds the real folder path.
        std::string pattern = (fs::temp_directory_path() / "qm-prices-XXXXXX").native();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        store = std::make_unique<PriceBookStore>(root / "prices.json");
    }
    void TearDown() override { fs::remove_all(root); }

    // The temporary stream is closed at the end of the statement, so the text is on file before
    // the next step reads it. Binary mode keeps the bytes as given, and earlier contents are
    // replaced.
    void put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static unsigned modeOf(const fs::path& path) {
        // The struct keyword is needed because stat is also the name of the function called below.
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        // Drops the file type bits and keeps the permissions along with the set-id and sticky
        // bits, so a comparison with 0600 also shows that those are clear.
        return info.st_mode & 07777;
    }
    std::string path() const { return store->url().native(); }
    // Hands back the error that load() throws so tests can look at its kind and problems. If
    // nothing is thrown, ADD_FAILURE marks the test as failed but does not leave the function,
    // hence the filler value; the fatal GoogleTest macros cannot be used in a function that
    // returns a value.
    PriceBookError loadError() const {
        try {
            store->load();
        } catch (const PriceBookError& error) {
            return error;
        }
        ADD_FAILURE() << "load() did not fail";
        return PriceBookError::invalid({});
    }

    fs::path root;
    std::unique_ptr<PriceBookStore> store;
};

TEST_F(PriceBookStoreTest, MissingFileMeansDefaultsEverywhere) {
    auto [book, problem] = store->loadOrDefaults();
    EXPECT_EQ(book, PriceBook::defaults());
    EXPECT_FALSE(problem);
    EXPECT_EQ(store->load(), PriceBook::defaults());
    // With no file present, moving aside and resetting both succeed and do nothing.
    store->moveAside();
    EXPECT_EQ(store->reset(), PriceBook::defaults());
    // The defaults are handed out without being written to disk.
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(PriceBookStoreTest, LoadsFileIgnoringUnknownKeys) {
    put(store->url(), kValidFile);
    PriceBook book = store->load();
    ASSERT_EQ(book.entries.size(), 2u);
    EXPECT_EQ(book.effectiveDate, *LocalDate::make(2025, 6, 1));
    EXPECT_EQ(book.entries[0].label, std::nullopt);
    // The five rates differ, so two fields swapped while reading would show up here.
    EXPECT_EQ(book.entries[1], (PriceEntry{"mine", {1, 2, 3, 4, 5}, "Mine"}));
    EXPECT_FALSE(store->loadOrDefaults().second);
}

TEST_F(PriceBookStoreTest, SaveWritesSortedPrivateFileThatReadsBack) {
    // The price file takes the place of the database's file name in the same folder. Neither
    // folder exists yet, so save() has to create both levels.
    auto nested = PriceBookStore::besideDatabase(root / "data" / "QuendarMeter" / "usage.sqlite");
    EXPECT_EQ(nested.url(), root / "data" / "QuendarMeter" / "prices.json");
    // 0.3, 0.1 and 1e-7 have no exact binary form, so the equality check after loading shows that
    // enough digits are written to restore the same doubles.
    PriceBook book = PriceBook::defaults().upserting(PriceEntry{"custom/x", {0.3, 0.1, 1e-7, 3, 4}, std::nullopt});
    nested.save(book);

    EXPECT_EQ(nested.load(), book);
    // Only the owner may read or write the file, or enter the folder created for it.
    EXPECT_EQ(modeOf(nested.url()), 0600u);
    EXPECT_EQ(modeOf(nested.url().parent_path()), 0700u);

    const std::string text = contents(nested.url());
    EXPECT_NE(text.find('\n'), std::string::npos);  // pretty-printed
    EXPECT_NE(text.find("\"custom/x\""), std::string::npos);  // slashes not escaped
    // Every object's keys are in sorted order, as read in file order.
    auto ordered = nlohmann::ordered_json::parse(text);
    std::vector<std::string> topKeys, rateKeys, customKeys;
    // ordered_json keeps the keys as they stand in the text. The plain nlohmann::json type sorts
    // them itself and would pass whatever the order in the file.
    for (auto& [key, value] : ordered.items()) topKeys.push_back(key);
    for (auto& [key, value] : ordered["entries"][0]["rates"].items()) rateKeys.push_back(key);
    // The defaults hold five entries, so the added one is at index 5.
    for (auto& [key, value] : ordered["entries"][5].items()) customKeys.push_back(key);
    EXPECT_EQ(topKeys, (std::vector<std::string>{"effectiveDate", "entries"}));
    EXPECT_EQ(rateKeys, (std::vector<std::string>{"cacheRead", "cacheWrite1h", "cacheWrite5m", "input", "output"}));
    EXPECT_EQ(customKeys, (std::vector<std::string>{"pattern", "rates"}));  // no label key when absent
}

TEST_F(PriceBookStoreTest, SavingAnInvalidBookTouchesNothing) {
    put(store->url(), kValidFile);
    const std::string before = contents(store->url());
    // upserting() accepts the empty pattern without complaint; the check is made in save(), and it
    // has to come before the file is opened for writing or the old prices would be lost.
    PriceBook bad = PriceBook::defaults().upserting(PriceEntry{"", {1, 1, 1, 1, 1}, std::nullopt});
    try {
        store->save(bad);
        FAIL();
    } catch (const PriceBookError& error) {
        EXPECT_EQ(error.kind(), PriceBookError::Kind::invalid);
        EXPECT_EQ(error.message(), "The price list is not valid: An entry has an empty pattern.");
    }
    EXPECT_EQ(contents(store->url()), before);
}

TEST_F(PriceBookStoreTest, DamagedFilesGiveDefaultsAndAProblem) {
    struct Case {
        std::string text;
        // Only the beginning is compared, which leaves the wording of the underlying cause open.
        std::string detailPrefix;
    };
    const std::string unreadable = "Could not read prices from " + path() + ": ";
    // Texts that fail to parse or decode name the path, and this includes a byte that is not UTF-8
    // under a key that would otherwise be ignored. The last two texts decode well but break the
    // price rules, so they get the other message, with their problems joined by spaces. In the
    // final one the pattern is empty, which is why its second problem starts with a colon.
    const std::vector<Case> cases = {
        {"{", unreadable},
        {"", unreadable},
        {R"({"entries": []})", unreadable},  // no effectiveDate
        {R"({"entries": [], "effectiveDate": "2025-6-1"})",
         unreadable + "Expected a YYYY-MM-DD date, got 2025-6-1"},
        {R"({"entries": [{"pattern": "x", "rates": {"input": "1"}}], "effectiveDate": "2025-06-01"})", unreadable},
        {"{\"entries\": [], \"effectiveDate\": \"2025-06-01\", \"x\": \"\xff\"}", unreadable},
        {R"({"entries": [{"pattern": " ", "rates": {"input": 1, "output": 1, "cacheRead": 1, "cacheWrite5m": 1,
             "cacheWrite1h": 1}}], "effectiveDate": "2025-06-01"})",
         "The price list is not valid: An entry has an empty pattern."},
        {R"({"entries": [{"pattern": "", "rates": {"input": -1, "output": 1, "cacheRead": 1, "cacheWrite5m": 1,
             "cacheWrite1h": 1}}], "effectiveDate": "2025-06-01"})",
         "The price list is not valid: An entry has an empty pattern. : rates must be zero or more."},
    };
    for (const auto& c : cases) {
        put(store->url(), c.text);
        auto [book, problem] = store->loadOrDefaults();
        EXPECT_EQ(book, PriceBook::defaults()) << c.text;
        ASSERT_TRUE(problem) << c.text;
        EXPECT_EQ(problem->message, PriceBookProblem::fixedMessage);
        EXPECT_EQ(problem->path, path());
        EXPECT_TRUE(problem->technicalDetail.starts_with(c.detailPrefix)) << problem->technicalDetail;
        EXPECT_THROW(store->load(), PriceBookError);
        EXPECT_EQ(contents(store->url()), c.text);  // reading never moves or changes the file
    }
    // Relies on the last case still being on disk after the loop.
    EXPECT_EQ(loadError().kind(), PriceBookError::Kind::invalid);
    EXPECT_EQ(loadError().problems(),
              (std::vector<std::string>{"An entry has an empty pattern.", ": rates must be zero or more."}));
}

TEST_F(PriceBookStoreTest, UnreadablePathIsAProblemNotDefaultsSilently) {
    fs::create_directory(store->url());  // a folder where the file should be
    // Something exists at the path, so this must not pass for the missing file that gives defaults
    // without a problem.
    auto [book, problem] = store->loadOrDefaults();
    EXPECT_EQ(book, PriceBook::defaults());
    ASSERT_TRUE(problem);
    EXPECT_EQ(loadError().kind(), PriceBookError::Kind::unreadable);
}

TEST_F(PriceBookStoreTest, MoveAsideReplacesOlderCopyInOneStep) {
    const fs::path aside = root / "prices.json.invalid";
    EXPECT_EQ(store->movedAsideUrl(), aside);
    // An older copy is already in the way. One moved-aside file is kept, and the newer contents
    // replace it.
    put(aside, "older");
    put(store->url(), "current");
    store->moveAside();
    EXPECT_FALSE(fs::exists(store->url()));
    EXPECT_EQ(contents(aside), "current");
}

TEST_F(PriceBookStoreTest, FailedMoveAsideKeepsBothFiles) {
    const fs::path aside = root / "prices.json.invalid";
    fs::create_directory(aside);  // something the file cannot replace
    // A file inside makes the folder non-empty and later shows that the failed move deleted
    // nothing.
    put(aside / "older", "older");
    put(store->url(), "current");
    try {
        store->moveAside();
        FAIL();
    } catch (const PriceBookError& error) {
        EXPECT_EQ(error.kind(), PriceBookError::Kind::unwritable);
        // The error names the destination, since that is the path that could not be written.
        EXPECT_EQ(error.path(), aside.native());
        EXPECT_TRUE(error.message().starts_with("Could not save prices to " + aside.native() + ": "));
    }
    EXPECT_EQ(contents(store->url()), "current");
    EXPECT_EQ(contents(aside / "older"), "older");
}

TEST_F(PriceBookStoreTest, SaveAndResetFailuresNameThePriceFile) {
    put(root / "file", "x");
    // The parent of this path is a regular file, so the folder can be neither created nor entered.
    PriceBookStore blocked(root / "file" / "prices.json");
    try {
        blocked.save(PriceBook::defaults());
        FAIL();
    } catch (const PriceBookError& error) {
        EXPECT_EQ(error.kind(), PriceBookError::Kind::unwritable);
        EXPECT_EQ(error.path(), blocked.url().native());
    }

    // A folder with something in it stands where the price file should be, so a plain remove fails
    // and reset() has to report it.
    fs::create_directories(store->url() / "inside");
    try {
        store->reset();
        FAIL();
    } catch (const PriceBookError& error) {
        EXPECT_EQ(error.kind(), PriceBookError::Kind::unwritable);
        EXPECT_EQ(error.path(), path());
    }
}

TEST_F(PriceBookStoreTest, SaveAfterMoveAsideAndResetRemovesTheFile) {
    put(store->url(), "{");
    store->moveAside();
    store->save(PriceBook::defaults());
    EXPECT_EQ(store->load(), PriceBook::defaults());
    // The moved copy keeps the damaged text, untouched by the save that followed.
    EXPECT_EQ(contents(root / "prices.json.invalid"), "{");
    EXPECT_EQ(store->reset(), PriceBook::defaults());
    EXPECT_FALSE(fs::exists(store->url()));
}

TEST(PriceBookProblem, BuiltFromAnyErrorAndJsonHasExactlyThreeKeys) {
    // A price error contributes its full message, with the separate problems joined by spaces, and
    // other exceptions contribute their what() text.
    auto fromPriceError = PriceBookProblem::fromError("/p", PriceBookError::invalid({"a", "b"}));
    EXPECT_EQ(fromPriceError.technicalDetail, "The price list is not valid: a b");
    auto fromOther = PriceBookProblem::fromError("/p", std::runtime_error("disk on fire"));
    EXPECT_EQ(fromOther.technicalDetail, "disk on fire");

    json::Json j = fromPriceError;
    EXPECT_EQ(j, json::Json({{"message", PriceBookProblem::fixedMessage},
                             {"technicalDetail", "The price list is not valid: a b"},
                             {"path", "/p"}}));
    EXPECT_EQ(j.get<PriceBookProblem>(), fromPriceError);
    j.erase("path");
    EXPECT_THROW(j.get<PriceBookProblem>(), json::DecodeError);
}

TEST(PriceBookError, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(PriceBookError::unreadable("/a", "r"), PriceBookError::unreadable("/a", "r"));
    // The payload is the same, so the kind alone tells these two apart. Below, the order of the
    // problems counts too.
    EXPECT_FALSE(PriceBookError::unreadable("/a", "r") == PriceBookError::unwritable("/a", "r"));
    EXPECT_FALSE(PriceBookError::invalid({"a", "b"}) == PriceBookError::invalid({"b", "a"}));
}

}  // namespace
