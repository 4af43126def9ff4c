#include "platform/MainThreadHandover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace MainThreadHandover {
namespace {

// One hand-over, on the stack of the blocked caller: it lives as long as the caller waits,
// and a caller that is never released keeps it for good.
struct Request {
    explicit Request(const std::function<void()>& operation)
        : operation(operation) {}
    const std::function<void()>& operation;
    std::exception_ptr error; // written before finished is released, read after
    // A semaphore rather than a condition variable: the caller wakes without then waiting for
    // the main thread to let go of a mutex, and it may take the request off its stack as soon
    // as it has acquired it (a release touches no more than the counter's address).
    std::binary_semaphore finished{0};
};

// Runs, in one event, every request queued when it began. Requests queued meanwhile wait for
// the next such event, which their first caller posts; Qt's posted events of one pass are
// those that were there when the pass began, so window events and timer ticks that are due
// come in between, and a flood of hand-overs delays a click or a tick by at most one pass.
class Dispatcher : public QObject {
public:
    bool event(QEvent* event) override;
};

struct State {
    std::mutex mutex;
    std::vector<Request*> queued; // guarded by mutex
    bool passPosted = false;      // guarded by mutex: an event is on its way to run the queue
    // Guarded by mutex and written by close() only, on the main thread, so the main thread
    // also reads it without the mutex.
    bool closed = false;
    std::vector<Request*> spare; // main thread: the last pass's storage, reused for the next

    // Set by open(), before any caller exists.
    Dispatcher* dispatcher = nullptr;
    QEvent::Type eventType = QEvent::None;
    std::thread::id mainThread;
};

// Never destroyed: callers still blocked at exit wait on nothing that goes away, and a late
// caller finds the closed state instead of a freed dispatcher.
State& state() {
    static State* const instance = new State;
    return *instance;
}

[[noreturn]] void blockForever() {
    std::mutex mutex;
    std::condition_variable never;
    std::unique_lock lock(mutex);
    for (;;)
        never.wait(lock);
}

bool Dispatcher::event(QEvent* event) {
    State& s = state();
    // A nested event loop inside an operation runs the next pass in here; it finds no spare
    // and takes fresh storage.
    std::vector<Request*> pass = std::move(s.spare);
    bool ours = false;
    {
        // Taken before the event is read: its caller made it before letting go of the mutex,
        // which orders the two where ThreadSanitizer sees it (Qt's event queue orders them
        // too, with futexes that it does not see).
        std::lock_guard lock(s.mutex);
        ours = event->type() == s.eventType;
        if (ours) {
            pass.swap(s.queued);
            s.passPosted = false;
        }
    }
    if (!ours) {
        s.spare = std::move(pass);
        return QObject::event(event);
    }
    for (Request* request : pass) {
        if (s.closed)
            break; // closed by an earlier operation: the rest of the callers stay blocked
        try {
            request->operation();
        } catch (...) {
            request->error = std::current_exception();
        }
        request->finished.release();
    }
    pass.clear();
    s.spare = std::move(pass);
    return true;
}

} // namespace

void open() {
    State& s = state();
    if (s.dispatcher)
        return;
    s.mainThread = std::this_thread::get_id();
    s.eventType = static_cast<QEvent::Type>(QEvent::registerEventType());
    // Leaked on purpose, like the state: it must outlive every caller.
    s.dispatcher = new Dispatcher;
}

void close() {
    State& s = state();
    if (s.dispatcher && std::this_thread::get_id() != s.mainThread)
        throw std::logic_error("MainThreadHandover::close off the main thread");
    std::lock_guard lock(s.mutex);
    s.closed = true;
    s.queued.clear(); // their callers stay blocked
}

void run(const std::function<void()>& operation) {
    State& s = state();
    if (!s.dispatcher)
        throw std::logic_error("MainThreadHandover::run before open");
    if (std::this_thread::get_id() == s.mainThread) {
        if (s.closed)
            throw std::logic_error("MainThreadHandover::run after close");
        operation(); // waiting for the main thread here would wait for ourselves
        return;
    }
    Request request(operation);
    {
        std::unique_lock lock(s.mutex);
        if (s.closed) {
            lock.unlock();
            blockForever();
        }
        s.queued.push_back(&request);
        // Posted under the lock, so that once close() has returned no post is under way
        // while the application object and its event dispatcher are torn down.
        if (!s.passPosted) {
            s.passPosted = true;
            QCoreApplication::postEvent(s.dispatcher, new QEvent(s.eventType));
        }
    }
    request.finished.acquire();
    if (request.error)
        std::rethrow_exception(request.error);
}

} // namespace MainThreadHandover
