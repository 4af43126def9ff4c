#pragma once
// The recording's bounded queue and the thread that writes it, so that a call's only cost on
// the caller's thread is taking its record. A full queue never blocks a caller: the record is
// counted as lost, told once on standard error and in the recording's closing line. So is a
// line past the recording's size bound, and a line the disk has no room for.

#include "CallRecord.h"
#include "RecordingFile.h"
#include "RecordingLines.h"

#include <atomic>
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
    // Writes to the file (which it closes), headed by the identity that identifyLibrary gives;
    // the identity is taken on the writer thread, as hashing a library takes milliseconds. At
    // most maxBytes go to the file, the closing line included.
    RecordQueue(RecordingFile file, std::function<recording::LibraryIdentity()> identify,
                std::size_t capacity, std::uint64_t maxBytes);
    ~RecordQueue();
    RecordQueue(const RecordQueue&) = delete;
    RecordQueue& operator=(const RecordQueue&) = delete;

    std::uint64_t nowUs() const;
    // Takes the record's line time (a begin line's start, a call's end) under the queue's lock,
    // so that the file's lines come in the order of their times. Returns that time.
    std::uint64_t push(recording::CallRecord&& record);
    // A call whose out-value of so many bytes is too large to record: counted as lost.
    void countTooLarge(std::size_t bytes);
    // A call that could not be recorded (no memory for its record, say): counted as lost.
    void countLost() noexcept;
    // Writes what is queued and the closing line, and joins the writer. Records pushed later
    // are not written.
    void close();

private:
    // The writer thread, started with the first record; when the system has no thread to give,
    // the records wait in the queue and each later push tries again, and close writes them.
    void startWriter();
    void writeAll();
    void appendLine(std::string& text, const recording::CallRecord& record, std::uint64_t& lines);
    void writeText(std::string& text, std::uint64_t lines);
    void tellOnce(bool& told, const char* what);

    const RecordingFile file_;
    const std::function<recording::LibraryIdentity()> identify_;
    const std::size_t capacity_;
    const std::uint64_t maxBytes_;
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
    bool writerStarted_ = false;
    std::atomic<std::uint64_t> unrecordable_{0}; // counted without the lock, which may throw

    // The writer's own.
    std::uint64_t written_ = 0;
    std::uint64_t fileBytes_ = 0;  // whole lines in the file
    std::uint64_t writerLost_ = 0; // lines the file had no room for
    bool writeFailureTold_ = false;
    bool lossTold_ = false;
    bool tooLargeTold_ = false;
    bool boundTold_ = false;
    bool unrecordableTold_ = false;
};

} // namespace recorder
