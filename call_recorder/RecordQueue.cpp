/*
 * Callers leave their records in a bounded queue in memory, and one writer thread turns them into
 * lines of the file. push() holds the mutex only to stamp and store; writeAll() swaps the full
 * vector for an empty one under it and formats and writes outside it, so a slow disk does not hold
 * callers up. Losses are counted apart, under the mutex, in an atomic and by the writer alone, and
 * are summed for the closing line. close() ends the writer, or does its work itself when no thread
 * was started.
 */
#include "RecordQueue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>
#include <unistd.h>

namespace recorder {

namespace {

// 1,500,000 us after the epoch gives "1970-01-01T00:00:01.500000Z". gmtime_r fills the caller's
// own struct, where gmtime would use one shared between threads.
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

namespace {

// Kept free at the end of the file for the closing line, whose three numbers take at most 60
// digits.
constexpr std::uint64_t closingRoom = 256;

} // namespace

RecordQueue::RecordQueue(RecordingFile file, std::function<recording::LibraryIdentity()> identify,
                         std::size_t capacity, std::uint64_t maxBytes)
    : file_(std::move(file))
    , identify_(std::move(identify))
    , capacity_(capacity)
    , maxBytes_(maxBytes)
    , start_(std::chrono::steady_clock::now())
    , startTimeUtc_(utcTimeText(std::chrono::system_clock::now())) {
    // Reserved in full, as is the writer's vector that it is swapped with, so no push has to grow
    // it while holding the lock.
    filling_.reserve(capacity_);
}

RecordQueue::~RecordQueue() {
    close();
}

// From the steady clock, so a change of the system's time cannot make the offsets jump or run
// backwards.
std::uint64_t RecordQueue::nowUs() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start_)
                                          .count());
}

// Called with mutex_ held. The flag is set only once the thread exists, so a failed start leaves
// it false, and close() then knows that there is nothing to join.
void RecordQueue::startWriter() {
    try {
        writer_ = std::thread([this] { writeAll(); });
        writerStarted_ = true;
    } catch (const std::system_error&) {
        // Tried again at the next push; close writes what waits.
    }
}

std::uint64_t RecordQueue::push(recording::CallRecord&& record) {
    const std::lock_guard lock(mutex_);
    // Taken under the lock, so the stamps follow the order of the queue. The caller gets its time
    // even when the record is then dropped.
    const std::uint64_t timeUs = nowUs();
    (record.isBegin ? record.startUs : record.endUs) = timeUs;
    if (closed_ || stopping_)
        return timeUs;
    if (!writerStarted_)
        startWriter();
    // A full queue drops the new record and keeps the older ones. With a capacity of 8, the fourth
    // record wakes the writer and a ninth is counted as lost.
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
    // Keeps the size of the first such call only, for the one message that the writer prints.
    if (tooLargeToTell_ == 0)
        tooLargeToTell_ = bytes;
}

// Takes no lock and allocates nothing, so it can be called where memory has run out. Counts added
// after the writer has summed the losses no longer reach the closing line.
void RecordQueue::countLost() noexcept {
    unrecordable_.fetch_add(1, std::memory_order_relaxed);
}

void RecordQueue::close() {
    bool started = false;
    {
        // Both flags change under the lock that push() holds, so a record is either in the queue
        // before the writer's last swap or not taken at all.
        const std::lock_guard lock(mutex_);
        if (closed_)
            return;
        closed_ = true;
        stopping_ = true;
        started = writerStarted_;
    }
    if (started) {
        wake_.notify_one();
        // Joined without the mutex, which the writer still needs for its last swap and for reading
        // the losses.
        writer_.join();
    } else {
        // No thread ever ran: this writes the header, the records that wait and the closing line
        // on the caller's thread.
        writeAll();
    }
    ::close(file_.fd);
}

void RecordQueue::tellOnce(bool& told, const char* what) {
    if (told)
        return;
    told = true;
    std::fprintf(stderr, "norvax-record: %s: %s\n", file_.path.c_str(), what);
}

// lines is the number of call lines in text, 0 for the header and the closing line. On return text
// is empty, and written_ and fileBytes_ have grown by whole lines only, also after a failure;
// fileBytes_ is thus where the next write begins.
void RecordQueue::writeText(std::string& text, std::uint64_t lines) {
    if (text.empty())
        return;
    std::size_t done = 0;
    int error = 0;
    // Room for the text and, after it, the closing line: a disk that fills takes no line in
    // part, and leaves room to close the recording.
    if (!reserveRoom(file_, fileBytes_, text.size() + closingRoom))
        error = errno;
    // A short write goes on from where it stopped. A write of 0 bytes counts as EIO, or the loop
    // might never end.
    while (error == 0 && done < text.size()) {
        const ssize_t wrote = ::write(file_.fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            error = wrote < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(wrote);
    }
    std::size_t whole = text.size();
    std::uint64_t wholeLines = lines;
    if (error != 0) {
        // What was written of a line cut short goes again: every line is whole or absent.
        whole = done == 0 ? 0 : text.rfind('\n', done - 1) + 1;
        // For "aa\nbbbb\n" with 5 bytes written, the last newline among them is at 2, so whole is
        // 3: the file is cut back to the first line, and one call counts as written, one as lost.
        // Without a newline among them, npos + 1 wraps to 0 and nothing is kept.
        if (whole != done)
            cutBack(file_, fileBytes_ + whole);
        // The smaller of the two keeps a header's newline from counting as a call.
        wholeLines = std::min<std::uint64_t>(lines, static_cast<std::uint64_t>(std::count(
                                                        text.begin(), text.begin() + whole, '\n')));
        writerLost_ += lines - wholeLines;
        if (!writeFailureTold_) {
            writeFailureTold_ = true;
            std::fprintf(stderr,
                         "norvax-record: %s: cannot write: %s; calls are lost, and counted in "
                         "the recording's last line\n",
                         file_.path.c_str(), std::strerror(error));
        }
    }
    written_ += wholeLines;
    fileBytes_ += whole;
    text.clear();
}

void RecordQueue::appendLine(std::string& text, const recording::CallRecord& record,
                             std::uint64_t& lines) {
    const std::size_t before = text.size();
    recording::appendCallLine(text, record);
    // text holds lines not yet in fileBytes_, so both count. With a bound of 1000 and 600 bytes in
    // the file, 144 bytes of text just fit beside the 256 kept free; 145 do not, and the new line
    // is taken off again. Each record is judged by itself, so a shorter one may still fit later.
    if (fileBytes_ + text.size() + closingRoom <= maxBytes_) {
        ++lines;
        return;
    }
    text.resize(before);
    ++writerLost_;
    if (!boundTold_) {
        boundTold_ = true;
        std::fprintf(stderr,
                     "norvax-record: %s: calls are not recorded: the recording has reached its "
                     "bound of %llu bytes (NORVAX_RECORD_MAX_MB); the recording's last line "
                     "counts them\n",
                     file_.path.c_str(), static_cast<unsigned long long>(maxBytes_));
    }
}

void RecordQueue::writeAll() {
    std::string text;
    // The library is identified here and not in the constructor, so that the writer thread, where
    // there is one, bears the time it takes.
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
            // draining was cleared but keeps its storage, so the two vectors change places without
            // allocating.
            filling_.swap(draining);
            // Read under the same lock as the swap: once stopping_ is set push() adds nothing, so
            // the batch taken with stop true is the last.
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
                         file_.path.c_str(), tooLarge, recording::maxRecordedBytes);
        }
        if (tellLoss && !lossTold_) {
            lossTold_ = true;
            std::fprintf(stderr,
                         "norvax-record: %s: calls are not recorded: the writer cannot keep up "
                         "(a queue of %zu calls is full); the recording's last line counts them\n",
                         file_.path.c_str(), capacity_);
        }
        if (unrecordable_.load(std::memory_order_relaxed) != 0)
            tellOnce(unrecordableTold_, "calls are not recorded: no memory to take their "
                                        "records; the recording's last line counts them");
        std::uint64_t lines = 0;
        for (const recording::CallRecord& record : draining) {
            appendLine(text, record, lines);
            // Writes in pieces of about 1 MiB, so a long batch does not build up in memory; lines
            // starts again at 0 because writeText has counted those.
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
    // writerLost_ belongs to the thread running this function and needs no lock; lost_ is shared
    // with the callers and is added under it.
    std::uint64_t lost = writerLost_ + unrecordable_.load(std::memory_order_relaxed);
    {
        const std::lock_guard lock(mutex_);
        lost += lost_;
    }
    recording::appendEndLine(text, nowUs(), written_, lost);
    const std::uint64_t writtenBefore = written_;
    const std::uint64_t bytesBefore = fileBytes_;
    writeText(text, 0);
    // writeText keeps whole lines only, so an unchanged size means that the closing line is absent
    // altogether.
    if (fileBytes_ == bytesBefore)
        std::fprintf(stderr,
                     "norvax-record: %s: cannot write the closing line: the recording ends after "
                     "%llu lines, with %llu calls lost\n",
                     file_.path.c_str(), static_cast<unsigned long long>(writtenBefore),
                     static_cast<unsigned long long>(lost));
    // Drops the room kept past the end.
    cutBack(file_, fileBytes_);
}

} // namespace recorder
