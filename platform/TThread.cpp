#include "platform/TThread.h"

#include "platform/MainThreadHandover.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

// The start signal between the constructor's thread and the suspended body. The body owns
// it and frees it once it has been let go, so Start and the destructor never touch it after
// that.
struct TThread::Suspension {
    enum class Outcome { Waiting, Run, Discard };

    std::mutex mutex;
    std::condition_variable changed;
    Outcome outcome = Outcome::Waiting; // guarded by mutex
    bool freeOnTerminate = false;       // guarded by mutex

    void decide(Outcome decision, bool freeAtEnd) {
        // Notified under the lock: the body cannot free the suspension before we are done.
        std::lock_guard lock(mutex);
        outcome = decision;
        freeOnTerminate = freeAtEnd;
        changed.notify_one();
    }

    std::pair<Outcome, bool> await() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return outcome != Outcome::Waiting; });
        return {outcome, freeOnTerminate};
    }
};

TThread::TThread()
    : suspension_(new Suspension) {
    // std::thread takes the default stack size and priority. Detached: never joined.
    auto body = [this, suspension = suspension_] {
        // FreeOnTerminate as it was at Start: the object is not read after Execute, when
        // another thread may be writing to it or have freed it.
        const auto [outcome, freeOnTerminate] = suspension->await();
        delete suspension;
        if (outcome != Suspension::Outcome::Run)
            return;
        try {
            Execute();
        } catch (...) {
            // An error escaping the body ends this thread only.
        }
        if (freeOnTerminate)
            delete this;
    };
    try {
        std::thread(std::move(body)).detach();
    } catch (...) {
        delete suspension_;
        throw;
    }
}

TThread::~TThread() {
    // A thread that was never started must not wait on a gone object for ever.
    if (suspension_)
        suspension_->decide(Suspension::Outcome::Discard, false);
}

void TThread::Start() {
    Suspension* suspension = std::exchange(suspension_, nullptr);
    if (suspension)
        suspension->decide(Suspension::Outcome::Run, FreeOnTerminate);
}

void TThread::Synchronize(const std::function<void()>& operation) {
    MainThreadHandover::run(operation);
}
