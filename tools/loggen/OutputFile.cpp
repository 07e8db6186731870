/*
 * Gathers written bytes in one fixed-size buffer and passes them to the file when the next piece
 * would not fit, on close, or at destruction. Failed system calls become exceptions that carry
 * errno and the path, except in the destructor, which must not throw and swallows them.
 */
#include "loggen/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace quendar::loggen {

namespace {

// Call straight after the failing system call, because errno is read here.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
    throw std::system_error(errno, std::generic_category(), what + " '" + path + "'");
}

}  // namespace

OutputFile::OutputFile(const std::string& path, Mode mode, std::size_t bufferSize)
    : path_(path), buffer_(bufferSize) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::append ? O_APPEND : O_TRUNC);
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) fail("cannot open", path);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) {
        try {
            flush();
        } catch (...) {
        }
        ::close(fd_);
    }
}

void OutputFile::write(std::string_view bytes) {
    written_ += bytes.size();
    // With 10 bytes free, a 10-byte piece still goes into the buffer; an 11-byte piece flushes
    // first.
    if (bytes.size() > buffer_.size() - used_) {
        flush();
        if (bytes.size() >= buffer_.size()) {
            // Too big to be worth copying: write it straight through.
            const char* data = bytes.data();
            std::size_t left = bytes.size();
            while (left > 0) {
                ssize_t n = ::write(fd_, data, left);
                if (n < 0) {
                    // A signal interrupted the call before it wrote anything, so try again.
                    if (errno == EINTR) continue;
                    fail("cannot write", path_);
                }
                // The system may accept only part of the bytes; carry on after them.
                data += n;
                left -= static_cast<std::size_t>(n);
            }
            return;
        }
    }
    std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void OutputFile::flush() {
    std::size_t done = 0;
    while (done < used_) {
        ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", path_);
        }
        done += static_cast<std::size_t>(n);
    }
    used_ = 0;
}

void OutputFile::close() {
    if (fd_ < 0) return;
    flush();
    int fd = fd_;
    // Forget the descriptor first, so the destructor cannot close it again if this close fails.
    fd_ = -1;
    if (::close(fd) != 0) fail("cannot close", path_);
}

}  // namespace quendar::loggen
