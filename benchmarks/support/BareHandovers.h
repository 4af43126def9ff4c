#pragma once
// The bare limit of interrupt delivery: threads that do nothing but blocking hand-overs of an
// empty operation to the main thread, as fast as the main thread runs them, either through the
// program's own hand-over or, as the yardstick a Qt engineer would reach for, through Qt's
// blocking queued call.

#include <QObject>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class BareHandovers {
public:
    enum class Through {
        ProgramHandover,  // MainThreadHandover::run
        QtBlockingQueued, // QMetaObject::invokeMethod with Qt::BlockingQueuedConnection
    };

    // Starts the threads at once; the main thread must run its event loop for their
    // hand-overs to run. Main thread.
    BareHandovers(int threadCount, Through through);
    // Stops the threads, running the main thread's events until each has seen its last
    // hand-over through.
    ~BareHandovers();
    BareHandovers(const BareHandovers&) = delete;
    BareHandovers& operator=(const BareHandovers&) = delete;

    // Hand-overs run so far; main thread only, where they run.
    uint64_t handedOver() const { return handedOver_; }

private:
    QObject receiver_; // on the main thread: where Qt's call runs its operation
    std::atomic<bool> stop_{false};
    std::atomic<int> running_{0};
    uint64_t handedOver_ = 0; // main thread only
    std::vector<std::thread> threads_;
};
