#include "runtime/ui_thread.hpp"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace ostrelle::shell {
namespace {

std::atomic<GThread*> uiThread{nullptr};

gboolean runTask(gpointer data) {
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrelle: a task on the GTK thread failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "ostrelle: a task on the GTK thread failed\n");
    }
    return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) { delete static_cast<std::function<void()>*>(data); }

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
    g_idle_add_full(G_PRIORITY_DEFAULT, runTask, new std::function<void()>(std::move(task)), deleteTask);
}

}  // namespace ostrelle::shell
