/*
 * Runs submitted tasks one after another on a single thread that sleeps on a condition variable
 * while there is nothing to do. submit and run share the queue and the stopped flag under the
 * mutex; stop sets the flag, empties the queue and joins. A task that throws costs one line on
 * standard error and the loop goes on.
 */
#include "commands/serial_worker.hpp"

#include <exception>
#include <iostream>
#include <string>
#include <utility>

namespace ostrelle::shell {

SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

SerialWorker::~SerialWorker() { stop(); }

bool SerialWorker::submit(std::function<void()> task) {
    {
        const std::lock_guard lock(mutex_);
        if (!stopped_) {
            queue_.push_back(std::move(task));
            wake_.notify_one();
            return true;
        }
    }
    return false;  // the task is dropped here, outside the lock
}

void SerialWorker::stop() {
    {
        std::deque<std::function<void()>> unrun;
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
            unrun.swap(queue_);
        }
    }  // the unrun tasks go here, outside the lock, while the running one may still run
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void SerialWorker::run() {
    for (;;) {
        // Declared inside the loop, so a finished task and its captures are destroyed before the
        // next wait.
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
            if (stopped_) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (const std::exception& error) {
            std::cerr << ("Task failed: " + std::string(error.what()) + "\n") << std::flush;
        } catch (...) {
            std::cerr << "Task failed\n" << std::flush;
        }
    }
}

}  // namespace ostrelle::shell
