#include "BareHandovers.h"

#include "EventLoopRun.h"
#include "platform/MainThreadHandover.h"

#include <functional>

BareHandovers::BareHandovers(int threadCount, Through through) {
    // Runs on the main thread, which alone touches the count: as empty as an operation that
    // can be counted gets.
    const std::function<void()> empty = [this] {
        ++handedOver_;
    };
    running_ = threadCount;
    for (int i = 0; i < threadCount; ++i)
        threads_.emplace_back([this, empty, through] {
            while (!stop_.load(std::memory_order_relaxed)) {
                if (through == Through::ProgramHandover)
                    MainThreadHandover::run(empty);
                else
                    QMetaObject::invokeMethod(&receiver_, empty, Qt::BlockingQueuedConnection);
            }
            --running_;
        });
}

BareHandovers::~BareHandovers() {
    stop_ = true;
    runEventsUntil([this] { return running_ == 0; }, 60000);
    for (std::thread& thread : threads_)
        thread.join();
}
