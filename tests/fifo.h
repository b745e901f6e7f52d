// A FIFO where a loader expects a file. Nothing writes into it, so a reader's
// open would wait for ever; so that a loader that opens it fails its test
// instead of hanging it, a thread opens the writing end whenever a reader
// waits and closes it at once, and that reader reads an empty file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace testfifo {

class Fifo {
public:
    explicit Fifo(std::filesystem::path path) : path_(std::move(path)) {
        made_ = mkfifo(path_.c_str(), 0644) == 0;
        answerer_ = std::thread([this] {
            while (!done_) {
                // Succeeds only while somebody has the reading end open, or
                // waits in its open.
                const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    close(fd);
                    opened_ = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~Fifo() {
        done_ = true;
        answerer_.join();
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    bool Made() const { return made_; }
    // Whether anybody opened it for reading (in this process or a child).
    bool Opened() const { return opened_; }

private:
    std::filesystem::path path_;
    bool made_ = false;
    std::atomic<bool> done_{false};
    std::atomic<bool> opened_{false};
    std::thread answerer_;
};

}  // namespace testfifo
