#include "platform/MainThreadHandover.h"

#include "platform/AddressWait.h"
#include "platform/LoopSource.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace MainThreadHandover {
namespace {

// How long either side stays awake for the other, right after a hand-over, before it sleeps:
// a caller for its operation to run, the main thread after a pass for the next request.
// Across cores the round trip of an interrupt report costs two wake-ups of a sleeping core,
// 25-30 us each (docs/performance.md), against a few microseconds of work; a spin of at most
// about twice one wake-up wastes, when it does not pay, no more than twice the sleep it would
// save. A caller alone pauses rather than yields: a thread that yields to another process
// loses its core for a whole time slice. Callers in a crowd yield (see run()).
constexpr std::chrono::microseconds spinBound{50};

inline void pauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Looks until done() holds or the bound has passed, doing between() in between; whether it
// holds.
template <class Condition, class Between> bool lookUntil(Condition done, Between between) {
    const auto deadline = std::chrono::steady_clock::now() + spinBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        between();
    }
    return true;
}

template <class Condition> bool spinUntil(Condition done) {
    return lookUntil(done, pauseProcessor);
}

// Whether spinning has paid lately. When the scheduler has put both threads on one core, or
// the other one is held up, every spin runs out its bound: a spin that saw the other thread
// come back earns credit, one that ran out halves it, and with none left only every 64th
// wait spins, to find out whether it pays again. Approximate across threads, as it may be.
class SpinCredit {
public:
    bool spinNow() {
        return credit_.load(std::memory_order_relaxed) > 0 ||
               probes_.fetch_add(1, std::memory_order_relaxed) % probeEvery == 0;
    }
    void record(bool paid) {
        const int credit = credit_.load(std::memory_order_relaxed);
        credit_.store(paid ? std::min(credit + 1, maxCredit) : credit / 2,
                      std::memory_order_relaxed);
    }

private:
    static constexpr int maxCredit = 8;
    static constexpr unsigned probeEvery = 64;
    std::atomic<int> credit_{maxCredit};
    std::atomic<unsigned> probes_{0};
};

// A one-time signal from the main thread to one caller, which either spins or sleeps for it.
// Releasing a sleeper costs the releasing thread a wake-up of another core, several
// microseconds against the fraction of one that an operation takes: so the main thread
// releases only the callers that did not sleep, and leaves the sleepers of its pass to be woken
// by one another (see SleepersToWake). The caller may take it off its stack as soon as it has
// seen it finished.
class Completion {
public:
    // Main thread: finishes it, unless its caller sleeps; then it stays unfinished, and is left
    // for wakeSleeper(), so that the caller cannot go in between.
    bool finishUnlessAsleep() {
        uint32_t expected = Waiting;
        return state_.compare_exchange_strong(expected, Finished, std::memory_order_acq_rel);
    }
    // Any thread, once for a caller that finishUnlessAsleep() found asleep.
    void wakeSleeper() {
        state_.store(Finished, std::memory_order_release);
        AddressWait::wakeOne(&state_); // the caller may be gone already: only the address is used
    }
    // Whether it finished within the spin.
    bool spinFor() {
        return spinUntil([this] { return finished(); });
    }
    // Whether it finished while the caller gave its core to other threads, up to the bound.
    bool yieldFor() {
        return lookUntil([this] { return finished(); }, [] { std::this_thread::yield(); });
    }
    void await() {
        uint32_t expected = Waiting;
        if (!state_.compare_exchange_strong(expected, Asleep, std::memory_order_acq_rel))
            return; // finished meanwhile
        while (state_.load(std::memory_order_acquire) != Finished)
            AddressWait::sleepWhile(state_, Asleep);
    }

private:
    bool finished() const { return state_.load(std::memory_order_acquire) == Finished; }

    enum : uint32_t { Waiting, Asleep, Finished };
    std::atomic<uint32_t> state_{Waiting};
};

// One hand-over, on the stack of the blocked caller: it lives as long as the caller waits,
// and a caller that is never released keeps it for good.
struct Request {
    explicit Request(const std::function<void()>& operation)
        : operation(operation) {}
    const std::function<void()>& operation;
    std::exception_ptr error; // written before finished, read after
    // Not a condition variable: the caller wakes without then waiting for the main thread to
    // let go of a mutex.
    Completion finished;
};

// The callers that a pass finished while they slept, waiting to be woken. The main thread
// wakes one of them itself after the pass, and every caller, once finished, wakes up to two
// more before it returns: the wake-ups spread over the callers' cores as a tree, and each
// sleeper handed in here is woken, since the main thread hands some in only right before it
// wakes one, which then looks here again.
class SleepersToWake {
public:
    void add(Request* request) {
        std::lock_guard lock(mutex_);
        asleep_.push_back(request);
        any_.store(true, std::memory_order_relaxed);
    }
    // Wakes up to most of them; whether there were any.
    bool wake(std::size_t most) {
        if (!any_.load(std::memory_order_relaxed))
            return false;
        Request* taken[maxTaken];
        std::size_t count = 0;
        {
            std::lock_guard lock(mutex_);
            while (count < most && count < maxTaken && !asleep_.empty()) {
                taken[count++] = asleep_.back();
                asleep_.pop_back();
            }
            any_.store(!asleep_.empty(), std::memory_order_relaxed);
        }
        for (std::size_t i = 0; i < count; ++i)
            taken[i]->finished.wakeSleeper();
        return count > 0;
    }
    bool any() const { return any_.load(std::memory_order_relaxed); }
    static constexpr std::size_t maxTaken = 2;

private:
    std::mutex mutex_;
    std::vector<Request*> asleep_; // guarded by mutex_
    std::atomic<bool> any_{false}; // whether asleep_ holds any: a look without the lock
};

// Runs, in one event, every request queued when it began. Requests queued meanwhile wait for
// the next such event, which their first caller posts; Qt's posted events of one pass are
// those that were there when the pass began, so window events and timer ticks that are due
// come in between, and a flood of hand-overs delays a click or a tick by at most one pass.
// On one core the passes come instead from a source of the event loop's own, where the loop
// takes one (see open()): each turn of the loop runs a pass of the requests queued when it
// began, beside the window events and timer ticks of that turn.
class Dispatcher : public QObject {
public:
    bool event(QEvent* event) override;
};

struct State {
    std::mutex mutex;
    std::vector<Request*> queued; // guarded by mutex
    bool passPosted = false;      // guarded by mutex: an event is on its way to run the queue
    // Callers between deciding to post under mutex and having posted; close() waits for them.
    std::atomic<int> postsUnderWay{0};
    // Whether queued holds a request: written under mutex, read by the main thread's spin.
    std::atomic<bool> anyQueued{false};
    // Callers between entering run() and leaving it, asleep or not. At most as many as the
    // cores besides the main thread's may spin, which leaves the main thread a core; with more
    // of them they are a crowd: a spin would keep a caller that has been woken, or the main
    // thread, off a core for nothing, so nobody spins; callers yield their cores to one
    // another instead, and the main thread yields its own after each pass. On one core
    // nobody spins or yields.
    std::atomic<int> callersInside{0};
    SpinCredit callersCredit;
    SpinCredit mainCredit;
    // Guarded by mutex and written by close() only, on the main thread, so the main thread
    // also reads it without the mutex.
    bool closed = false;
    SleepersToWake sleepersToWake;
    std::vector<Request*> spare; // main thread: the last pass's storage, reused for the next

    // With the passes coming from the loop's source: guarded by mutex, whether the main
    // thread is certain to look at the queue before the loop next waits, having just woken a
    // caller that is likely to come back; and whether a caller has woken the loop since it
    // last looked.
    bool mainWillLook = false;
    bool loopWoken = false;

    // Set by open(), before any caller exists.
    int coresBesidesMain = 0;
    bool throughLoopSource = false; // the passes come from the loop's source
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

bool fewEnoughToSpin(const State& s) {
    return s.coresBesidesMain > 0 &&
           s.callersInside.load(std::memory_order_relaxed) <= s.coresBesidesMain;
}

bool crowded(const State& s) {
    return s.coresBesidesMain > 0 &&
           s.callersInside.load(std::memory_order_relaxed) > s.coresBesidesMain;
}

// Runs the requests queued when it began, one pass, and sees to their callers.
void runPass(State& s) {
    // A nested event loop inside an operation runs the next pass in here; it finds no spare
    // and takes fresh storage.
    std::vector<Request*> pass = std::move(s.spare);
    {
        std::lock_guard lock(s.mutex);
        pass.swap(s.queued);
        s.anyQueued.store(false, std::memory_order_relaxed);
        s.passPosted = false;
    }
    for (Request* request : pass) {
        if (s.closed)
            break; // closed by an earlier operation: the rest of the callers stay blocked
        try {
            request->operation();
        } catch (...) {
            request->error = std::current_exception();
        }
        if (!request->finished.finishUnlessAsleep())
            s.sleepersToWake.add(request);
    }
    // On one core the woken caller takes the core at once and is back with its next request
    // while the event loop is still in its turn: with posted events the loop then has to wake
    // itself once more for it, a system call of its own. So there the first sleeper is woken
    // once the turn is over, right before the loop waits or looks for more (see open()).
    // After close() the loop may not turn again.
    if (s.coresBesidesMain > 0 || s.closed)
        s.sleepersToWake.wake(1);
    // Awake for the next request, which a flood's caller makes within microseconds; it runs
    // not here but in the next pass, after the window events that came meanwhile. Only after
    // a pass of one: with more, the main thread is busy while the first callers come back.
    if (pass.size() == 1 && !s.closed && fewEnoughToSpin(s) && s.mainCredit.spinNow())
        s.mainCredit.record(
            spinUntil([&s] { return s.anyQueued.load(std::memory_order_relaxed); }));
    else if (crowded(s))
        // A crowd's callers come back so fast that the main thread would run pass after pass
        // until its time slice ends, while a thread woken onto its core waits: Qt's reader
        // of window events among them, so a click would wait out pass after pass.
        std::this_thread::yield();
    pass.clear();
    s.spare = std::move(pass);
}

bool Dispatcher::event(QEvent* event) {
    State& s = state();
    bool ours = false;
    {
        // Taken before the event is read: its caller made it before letting go of the mutex,
        // which orders the two where ThreadSanitizer sees it (Qt's event queue orders them
        // too, with futexes that it does not see).
        std::lock_guard lock(s.mutex);
        ours = event->type() == s.eventType;
    }
    if (!ours)
        return QObject::event(event);
    runPass(s);
    return true;
}

// At the start of each turn of the loop on one core: wakes the sleeper a pass left. It takes
// the core at once, and its next request comes before the loop looks at the queue.
void wakeLeftSleeper() {
    State& s = state();
    if (!s.sleepersToWake.any())
        return;
    if (s.throughLoopSource) {
        std::lock_guard lock(s.mutex);
        s.mainWillLook = true;
    }
    s.sleepersToWake.wake(1);
}

// The loop's source: ready while requests wait. Every turn of the loop asks first, also one
// that GLib's own users run, so the sleeper a pass left is woken here. The loop looks before
// it waits and after, so from here on a caller that comes wakes the loop.
bool loopSourceReady() {
    State& s = state();
    // GLib lets any thread that takes the default context turn it; only the main thread's
    // turns run passes.
    if (std::this_thread::get_id() != s.mainThread)
        return false;
    wakeLeftSleeper();
    std::lock_guard lock(s.mutex);
    s.mainWillLook = false;
    s.loopWoken = false;
    return !s.closed && !s.queued.empty();
}

void runLoopSourcePass() {
    runPass(state());
}

} // namespace

void open() {
    State& s = state();
    if (s.dispatcher)
        return;
    s.mainThread = std::this_thread::get_id();
    s.coresBesidesMain = QThread::idealThreadCount() - 1; // of the cores this process may use
    s.eventType = static_cast<QEvent::Type>(QEvent::registerEventType());
    // Leaked on purpose, like the state: it must outlive every caller.
    s.dispatcher = new Dispatcher;
    if (s.coresBesidesMain == 0) {
        // A posted event costs a caller a wake-up of the loop, and the main thread the reading
        // of it, even when the loop is certain to look: on one core, where the woken caller is
        // back before the loop looks, that is two system calls of five per hand-over.
        s.throughLoopSource = LoopSource::attach(loopSourceReady, runLoopSourcePass);
        if (!s.throughLoopSource) {
            // Every turn of the event loop, nested ones too, begins with one of these two.
            QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
            QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, s.dispatcher,
                             wakeLeftSleeper);
            QObject::connect(loop, &QAbstractEventDispatcher::awake, s.dispatcher, wakeLeftSleeper);
        }
    }
}

void close() {
    State& s = state();
    if (s.dispatcher && std::this_thread::get_id() != s.mainThread)
        throw std::logic_error("MainThreadHandover::close off the main thread");
    {
        std::lock_guard lock(s.mutex);
        s.closed = true;
        s.queued.clear(); // their callers stay blocked
    }
    // The callers whose operations ran return, also those left for the next turn of the loop.
    s.sleepersToWake.wake(1);
    // A post already decided on finishes before the application object and its event
    // dispatcher may be torn down; it takes microseconds, and no later one begins.
    while (s.postsUnderWay.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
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
    s.callersInside.fetch_add(1, std::memory_order_relaxed);
    struct Leaving {
        State& s;
        ~Leaving() { s.callersInside.fetch_sub(1, std::memory_order_relaxed); }
    } leaving{s};
    Request request(operation);
    QEvent* pass = nullptr;
    bool wakeLoop = false;
    {
        std::unique_lock lock(s.mutex);
        if (s.closed) {
            lock.unlock();
            blockForever();
        }
        s.queued.push_back(&request);
        s.anyQueued.store(true, std::memory_order_relaxed);
        if (s.throughLoopSource) {
            wakeLoop = !s.mainWillLook && !s.loopWoken;
            s.loopWoken = s.loopWoken || wakeLoop;
        } else if (!s.passPosted) {
            s.passPosted = true;
            s.postsUnderWay.fetch_add(1, std::memory_order_relaxed);
            pass = new QEvent(s.eventType); // made under the lock, which the pass takes too
        }
    }
    // Posted after the lock is let go: the post wakes the main thread, which on a busy core
    // would otherwise run at once only to wait for this caller to let go of the lock.
    if (pass) {
        QCoreApplication::postEvent(s.dispatcher, pass);
        s.postsUnderWay.fetch_sub(1, std::memory_order_release);
    }
    if (wakeLoop)
        LoopSource::wake(); // the loop and its source are never torn down
    // The first in an empty queue runs as soon as the main thread comes to it; later callers
    // wait for those before them, and sleep at once, unless they are a crowd.
    bool finished = false;
    if (pass && fewEnoughToSpin(s) && s.callersCredit.spinNow()) {
        finished = request.finished.spinFor();
        s.callersCredit.record(finished);
    }
    // With more callers than cores besides the main thread's, a caller that slept would have to
    // be woken, which costs another thread several microseconds: each gives its core to the
    // others instead and looks between, up to the bound. Not on one core, where the main
    // thread needs every slice; and not for a caller that is alone, which may lose its core to
    // another process for a whole time slice.
    if (!finished && crowded(s))
        finished = request.finished.yieldFor();
    if (!finished)
        request.finished.await();
    s.sleepersToWake.wake(SleepersToWake::maxTaken);
    if (request.error)
        std::rethrow_exception(request.error);
}

} // namespace MainThreadHandover
