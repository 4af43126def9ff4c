#include "RecordQueue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace recorder {

namespace {

std::string utcTimeText(std::chrono::system_clock::time_point when) {
    const auto sinceEpoch = when.time_since_epoch();
    const std::time_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count() % 1000000;
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(micros));
    return text;
}

} // namespace

RecordQueue::RecordQueue(int fd, std::string path,
                         std::function<recording::LibraryIdentity()> identify, std::size_t capacity)
    : fd_(fd)
    , path_(std::move(path))
    , identify_(std::move(identify))
    , capacity_(capacity)
    , start_(std::chrono::steady_clock::now())
    , startTimeUtc_(utcTimeText(std::chrono::system_clock::now())) {
    filling_.reserve(capacity_);
    writer_ = std::thread([this] { writeAll(); });
}

RecordQueue::~RecordQueue() {
    close();
}

std::uint64_t RecordQueue::nowUs() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start_)
                                          .count());
}

std::uint64_t RecordQueue::push(recording::CallRecord&& record) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t timeUs = nowUs();
    (record.isBegin ? record.startUs : record.endUs) = timeUs;
    if (closed_ || stopping_)
        return timeUs;
    if (filling_.size() >= capacity_) {
        ++lost_;
        lossToTell_ = true;
        return timeUs;
    }
    filling_.push_back(std::move(record));
    // Woken early only when the queue fills; else the writer comes by itself every few ms,
    // which costs a caller nothing.
    if (filling_.size() == capacity_ / 2)
        wake_.notify_one();
    return timeUs;
}

void RecordQueue::countTooLarge(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    if (closed_ || stopping_)
        return;
    ++lost_;
    if (tooLargeToTell_ == 0)
        tooLargeToTell_ = bytes;
}

void RecordQueue::close() {
    {
        const std::lock_guard lock(mutex_);
        if (closed_)
            return;
        closed_ = true;
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
    ::close(fd_);
}

void RecordQueue::writeText(std::string& text, std::uint64_t lines) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd_, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            const int error = wrote < 0 ? errno : EIO;
            // The lines not fully written are lost; a line cut short shows in the file.
            std::uint64_t unwritten = 0;
            for (std::size_t i = done; i < text.size(); ++i)
                unwritten += text[i] == '\n';
            lines -= std::min(lines, unwritten);
            {
                const std::lock_guard lock(mutex_);
                lost_ += unwritten;
            }
            if (!writeFailureTold_) {
                writeFailureTold_ = true;
                std::fprintf(stderr, "norvax-record: %s: cannot write: %s; lines are lost\n",
                             path_.c_str(), std::strerror(error));
            }
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    written_ += lines;
    text.clear();
}

void RecordQueue::writeAll() {
    std::string text;
    recording::appendHeaderLine(text, identify_(), startTimeUtc_);
    writeText(text, 0);

    std::vector<recording::CallRecord> draining;
    draining.reserve(capacity_);
    constexpr std::size_t chunkBytes = 1u << 20;
    for (;;) {
        bool stop = false;
        bool tellLoss = false;
        std::size_t tooLarge = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, std::chrono::milliseconds(10),
                           [this] { return stopping_ || filling_.size() >= capacity_ / 2; });
            filling_.swap(draining);
            stop = stopping_;
            tellLoss = lossToTell_ && lost_ != 0;
            lossToTell_ = false;
            tooLarge = tooLargeToTell_;
        }
        if (tooLarge != 0 && !tooLargeTold_) {
            tooLargeTold_ = true;
            std::fprintf(stderr,
                         "norvax-record: %s: a call is not recorded: its out-value of %zu bytes is "
                         "more than the %zu a recording holds; the recording's last line counts "
                         "it\n",
                         path_.c_str(), tooLarge, recording::maxRecordedBytes);
        }
        if (tellLoss && !lossTold_) {
            lossTold_ = true;
            std::fprintf(stderr,
                         "norvax-record: %s: calls are not recorded: the writer cannot keep up "
                         "(a queue of %zu calls is full); the recording's last line counts them\n",
                         path_.c_str(), capacity_);
        }
        std::uint64_t lines = 0;
        for (const recording::CallRecord& record : draining) {
            recording::appendCallLine(text, record);
            ++lines;
            if (text.size() >= chunkBytes) {
                writeText(text, lines);
                lines = 0;
            }
        }
        writeText(text, lines);
        draining.clear();
        if (stop)
            break;
    }
    std::uint64_t lost = 0;
    {
        const std::lock_guard lock(mutex_);
        lost = lost_;
    }
    recording::appendEndLine(text, nowUs(), written_, lost);
    writeText(text, 0);
}

} // namespace recorder
