#pragma once
// The recording's bounded queue and the thread that writes it, so that a call's only cost on
// the caller's thread is taking its record. A full queue never blocks a caller: the record is
// counted as lost, told once on standard error and in the recording's closing line.

#include "CallRecord.h"
#include "RecordingLines.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace recorder {

class RecordQueue {
public:
    // Writes to fd (which it closes), headed by the identity that identifyLibrary gives; the
    // identity is taken on the writer thread, as hashing a library takes milliseconds.
    RecordQueue(int fd, std::string path, std::function<recording::LibraryIdentity()> identify,
                std::size_t capacity);
    ~RecordQueue();
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;

    std::uint64_t nowUs() const;
    // Takes the record's line time (a begin line's start, a call's end) under the queue's lock,
    // so that the file's lines come in the order of their times. Returns that time.
    std::uint64_t push(recording::CallRecord&& record);
    // A call whose out-value of so many bytes is too large to record: counted as lost.
    void countTooLarge(std::size_t bytes);
    // Writes what is queued and the closing line, and joins the writer. Records pushed later
    // are not written.
    void close();

private:
    void writeAll();
    void writeText(std::string& text, std::uint64_t lines);

    const int fd_;
    const std::string path_;
    const std::function<recording::LibraryIdentity()> identify_;
    const std::size_t capacity_;
    const std::chrono::steady_clock::time_point start_;
    const std::string startTimeUtc_;

    std::mutex mutex_; //!< Protects every member below up to writer_
    std::condition_variable wake_;
    std::vector<recording::CallRecord> filling_;
    std::uint64_t lost_ = 0;
    bool lossToTell_ = false;
    std::size_t tooLargeToTell_ = 0; // the size of the first out-value too large to record
    bool stopping_ = false;
    bool closed_ = false;
    std::thread writer_;

    // The writer's own.
    std::uint64_t written_ = 0;
    bool writeFailureTold_ = false;
    bool lossTold_ = false;
    bool tooLargeTold_ = false;
};

} // namespace recorder
