#include "platform/MainThreadHandover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace MainThreadHandover {
namespace {

// One hand-over, on the stack of the blocked caller: it lives as long as the caller waits,
// and a caller that is never released keeps it for good.
struct Request {
    explicit Request(const std::function<void()>& operation)
        : operation(operation) {}
    const std::function<void()>& operation;
    std::exception_ptr error;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false; // guarded by mutex
};

// Qt keeps posted events in order and, within one pass over the queue, runs only those that
// were there when the pass began; a hand-over posted while another runs waits for the next
// pass, after the window events and timer ticks that are due. So a flood of hand-overs
// delays a click or a tick by at most one pass.
class RequestEvent : public QEvent {
public:
    RequestEvent(QEvent::Type type, Request* request)
        : QEvent(type)
        , request(request) {}
    Request* const request; // not owned: a dropped event leaves its caller blocked
};

class Dispatcher : public QObject {
public:
    bool event(QEvent* event) override;
};

struct State {
    std::mutex postMutex;            // orders posting against close()
    std::atomic<bool> closed{false}; // set under postMutex, on the main thread
    Dispatcher* dispatcher = nullptr;
    QEvent::Type eventType = QEvent::None;
    std::thread::id mainThread;
};

// Never destroyed: callers still blocked at exit wait on nothing that goes away, and a late
// caller finds the closed flag instead of a freed dispatcher.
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

void release(Request& request) {
    // Notified under the lock: the caller cannot leave its wait, and so take the request
    // off its stack, before this thread is done with it.
    std::lock_guard lock(request.mutex);
    request.done = true;
    request.finished.notify_one();
}

bool Dispatcher::event(QEvent* event) {
    // The caller made the event and its request before it let go of the post mutex; taking the
    // mutex here orders those writes before these reads where ThreadSanitizer can see it (Qt's
    // event queue orders them too, but with futexes that it cannot see).
    { std::lock_guard lock(state().postMutex); }
    if (event->type() != state().eventType)
        return QObject::event(event);
    if (state().closed.load(std::memory_order_relaxed))
        return true; // closed: the caller stays blocked
    Request& request = *static_cast<RequestEvent*>(event)->request;
    try {
        request.operation();
    } catch (...) {
        request.error = std::current_exception();
    }
    release(request);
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
    std::lock_guard lock(s.postMutex);
    s.closed.store(true, std::memory_order_relaxed);
}

// Guarantees: the operation runs on the main thread between window events, one hand-over
// at a time, and this caller is blocked until it has finished; what it throws is rethrown
// here. After close() no operation runs, whether queued before or asked for later, and its
// caller stays blocked until the process exits.
void run(const std::function<void()>& operation) {
    State& s = state();
    if (!s.dispatcher)
        throw std::logic_error("MainThreadHandover::run before open");
    if (std::this_thread::get_id() == s.mainThread) {
        operation(); // waiting for the main thread here would wait for ourselves
        return;
    }
    Request request(operation);
    {
        std::unique_lock lock(s.postMutex);
        if (s.closed.load(std::memory_order_relaxed)) {
            lock.unlock();
            blockForever();
        }
        // Posted under the lock, so that once close() has returned no post is under way
        // while the application object and its event dispatcher are torn down.
        QCoreApplication::postEvent(s.dispatcher, new RequestEvent(s.eventType, &request));
    }
    std::unique_lock lock(request.mutex);
    request.finished.wait(lock, [&request] { return request.done; });
    if (request.error)
        std::rethrow_exception(request.error);
}

} // namespace MainThreadHandover
