#pragma once
// A thread object created suspended: the operating system thread exists from construction
// on, with the default stack size and priority, but runs Execute only after Start. The thread
// is never joined.

#include <functional>

class TThread {
public:
    TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    // Deleting a thread that was never started ends its operating system thread unrun.
    virtual ~TThread();

    // Lets the suspended thread run Execute. Call once.
    void Start();

    // When true, the thread deletes its own object once Execute has returned or thrown.
    // Taken at Start; changing it afterwards has no effect.
    bool FreeOnTerminate = false;

protected:
    // The thread body. An exception escaping it ends the thread and nothing else.
    virtual void Execute() = 0;

    // The blocking hand-over: runs operation on the main thread between window events and
    // returns once it has finished there; an exception it throws is rethrown here. Once the
    // program is closing (its window's close accepted), no operation runs any more and the
    // caller stays blocked until the process exits (see MainThreadHandover.h).
    void Synchronize(const std::function<void()>& operation);

private:
    struct Suspension;
    Suspension* suspension_; // owned by the thread body, which outlives Start
};
