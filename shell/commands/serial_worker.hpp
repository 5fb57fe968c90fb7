#pragma once
// One thread of its own that runs tasks one at a time, first in first out. The device commands run on
// it: they keep the order the page sent them, and a command that waits on a headset holds up the
// commands behind it but never the GTK thread.
//
// Threads: submit from any thread; tasks run on the worker. stop and the destructor from one thread at
// a time (the owner's: the GTK thread in the app), never from a task. One lock, mutex_, held only to queue,
// take or drop tasks and never while a task runs, so a task may take any lock of its own (the device
// commands take DeviceApiState's).
//
// Shutdown: stop marks the worker stopped and takes the queued tasks out under the lock, drops them
// unrun on its own thread, then wakes the worker and joins it (the running task ends first). A task
// submitted after stop is dropped at once.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrelle::shell {

class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Queues the task behind those already queued. False, with the task dropped, once stopped. A task
    // that throws is stopped there (one line on standard error) and the next one runs.
    bool submit(std::function<void()> task);

    // Ends the worker as described above. Later calls do nothing.
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;  // guarded by mutex_
    bool stopped_ = false;                     // guarded by mutex_
    std::thread thread_;                       // last: it starts once the members above exist
};

}  // namespace ostrelle::shell
