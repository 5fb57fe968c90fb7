#include "commands/task_pool.hpp"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <glib.h>

#include "threading/handoff_annotations.hpp"

namespace ostrelle::shell {

namespace {

using Task = std::function<void()>;

void runTask(gpointer data, gpointer pool) {
    takeOver(data);
    {
        const std::unique_ptr<Task> task(static_cast<Task*>(data));
        try {
            (*task)();
        } catch (const std::exception& error) {
            std::cerr << ("Task failed: " + std::string(error.what()) + "\n") << std::flush;
        } catch (...) {
            std::cerr << "Task failed\n" << std::flush;
        }
    }
    handOff(pool);  // what the task did, to the destructor that waits for it
}

}  // namespace

TaskPool::TaskPool(int maxThreads) {
    GError* error = nullptr;
    pool_ = g_thread_pool_new(runTask, this, maxThreads, FALSE, &error);
    if (pool_ == nullptr) {
        const std::string reason = error != nullptr ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("Failed to create the task pool: " + reason);
    }
}

TaskPool::~TaskPool() {
    g_thread_pool_free(pool_, FALSE, TRUE);
    takeOver(this);
}

void TaskPool::submit(std::function<void()> task) {
    auto* queued = new Task(std::move(task));
    handOff(queued);
    GError* error = nullptr;
    // GLib queues the task even when it cannot start a thread for it (an idle or later worker runs
    // it), so the pool owns it from here on either way.
    if (!g_thread_pool_push(pool_, queued, &error)) {
        std::cerr << ("Task pool could not start a worker: " +
                      std::string(error != nullptr ? error->message : "unknown error") + "\n")
                  << std::flush;
        g_clear_error(&error);
    }
}

}  // namespace ostrelle::shell
