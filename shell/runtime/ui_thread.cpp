/*
 * Remembers which thread is the GTK thread, checks callers against it, and moves work onto it. A
 * posted task is a heap-held std::function that GLib's main loop runs once and then destroys.
 */
#include "runtime/ui_thread.hpp"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "threading/handoff_annotations.hpp"

namespace ostrelle::shell {
namespace {

// Null until bindUiThread runs; before that, assertUiThread aborts on every thread.
std::atomic<GThread*> uiThread{nullptr};

gboolean runTask(gpointer data) {
    takeOver(data);
    // An exception must not unwind through GLib's C frames, so it is reported and dropped here.
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrelle: a task on the GTK thread failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "ostrelle: a task on the GTK thread failed\n");
    }
    return G_SOURCE_REMOVE;
}

// The one place that frees a task: GLib calls it after runTask has removed the source, so runTask
// must not delete.
void deleteTask(gpointer data) {
    takeOver(data);  // also when the source goes without having run
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void bindUiThread() { uiThread.store(g_thread_self()); }

bool onUiThread() { return uiThread.load() == g_thread_self(); }

void assertUiThread(const char* where) {
    if (onUiThread()) return;
    std::fprintf(stderr, "ostrelle: %s called off the GTK thread\n", where);
    std::abort();
}

void postToUiThread(std::function<void()> task) {
    // g_idle_add_full queues on the default main context and never runs the task inline.
    auto* queued = new std::function<void()>(std::move(task));
    handOff(queued);
    // Default priority puts tasks ahead of GTK's redraws and ordinary idle work.
    g_idle_add_full(G_PRIORITY_DEFAULT, runTask, queued, deleteTask);
}

}  // namespace ostrelle::shell
