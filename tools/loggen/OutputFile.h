#pragma once
// A file written through one large buffer: log lines are appended as bytes and reach the disk in
// big writes. Errors throw std::system_error naming the file.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quendar::loggen {

class OutputFile {
public:
    enum class Mode { truncate, append };

    OutputFile(const std::string& path, Mode mode, std::size_t bufferSize = 1 << 20);
    ~OutputFile();  // closes quietly; call close() to see errors
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes);
    void close();

    // Bytes handed to write() so far, buffered or not.
    std::size_t bytesWritten() const { return written_; }

private:
    void flush();

    std::string path_;
    int fd_ = -1;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::size_t written_ = 0;
};

}  // namespace quendar::loggen
