#pragma once
// Shared helpers of the ingestion tests: a temporary folder that writes files, and a fixed "now".

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quendar::core::testing {

// 2026-01-01T00:00:00Z: every fixture timestamp lies before it.
constexpr int64_t kNowMillis = 1767225600000;

class IngestFolder {
public:
    IngestFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-ingest-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        // Without links, as a scan's roots are once resolved: log files are opened without
        // following any.
        path_ = std::filesystem::canonical(pattern.c_str()).string();
    }
    ~IngestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    IngestFolder(const IngestFolder&) = delete;
    IngestFolder& operator=(const IngestFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

    // Writes `contents` to `relative`, creating its folders.
    std::string write(std::string_view relative, std::string_view contents) const {
        const std::string full = *this / relative;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        if (!out) throw std::runtime_error("cannot write " + full);
        return full;
    }

    std::string folder(std::string_view relative) const {
        const std::string full = *this / relative;
        std::filesystem::create_directories(full);
        return full;
    }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace quendar::core::testing
