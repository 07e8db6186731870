// Replays the fuzz targets' seed corpus through their entry functions, so that every seed keeps
// passing in the ordinary test run. An invariant that breaks aborts the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../../fuzz/IngestFuzzing.h"

namespace {

std::vector<std::filesystem::path> seeds() {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QM_TEST_DATA_DIR) + "/fuzz"))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<uint8_t> bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(FuzzSeeds, EverySeedPassesBothEntryFunctions) {
    const auto paths = seeds();
    ASSERT_FALSE(paths.empty());
    for (const auto& path : paths) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> bytes = bytesOf(path);
        quendar::fuzzing::fuzzLogLine(bytes.data(), bytes.size());
        quendar::fuzzing::fuzzLogFile(bytes.data(), bytes.size());
        // Every line of a seed also stands alone.
        size_t start = 0;
        for (size_t i = 0; i <= bytes.size(); ++i) {
            if (i == bytes.size() || bytes[i] == '\n') {
                quendar::fuzzing::fuzzLogLine(bytes.data() + start, i - start);
                start = i + 1;
            }
        }
    }
}
