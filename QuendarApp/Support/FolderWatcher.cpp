#include "Support/FolderWatcher.h"

#include "Foundation/TaskSupport.h"
#include "Support/FolderWatchTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace quendar::app {
namespace {

using Clock = std::chrono::steady_clock;

// A write of a file arrives as several events a moment apart (created, written, closed); a batch
// gathers for this long after its first change, so one write is one batch.
constexpr std::chrono::milliseconds gathering {50};

}  // namespace

FolderWatcher::FolderWatcher(std::vector<std::filesystem::path> folders, Callback onChange,
                             std::chrono::milliseconds latency)
    : onChange_(std::move(onChange)), latency_(latency) {
    if (folders.empty()) return;
    // The watches exist before the constructor returns, so every later change is reported.
    auto tree = std::make_unique<detail::FolderWatchTree>(folders);
    if (tree->fileDescriptor() < 0) return;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return;
    thread_ = std::thread([this, tree = std::move(tree)] {
        core::detail::nameCurrentThread("qm.watcher");
        run(*tree);
    });
}

FolderWatcher::~FolderWatcher() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void FolderWatcher::run(detail::FolderWatchTree& tree) {
    std::optional<Clock::time_point> lastDelivery;
    std::optional<Clock::time_point> due;  // set while a batch that names a log waits
    while (true) {
        int timeout = -1;
        if (due) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd descriptors[2] = {{wakeFd_, POLLIN, 0}, {tree.fileDescriptor(), POLLIN, 0}};
        const int ready = ::poll(descriptors, 2, timeout);
        if (ready < 0 && errno != EINTR) return;
        if (descriptors[0].revents != 0) return;
        if (descriptors[1].revents != 0 && tree.readPending() && !due) {
            const Clock::time_point gathered = Clock::now() + gathering;
            due = lastDelivery ? std::max(gathered, *lastDelivery + latency_) : gathered;
        }
        if (due && Clock::now() >= *due) {
            due.reset();
            lastDelivery = Clock::now();
            onChange_(tree.takeChanges());
        }
    }
}

}  // namespace quendar::app
