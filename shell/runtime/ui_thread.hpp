#pragma once
// The GTK thread is the one thread that may touch GTK or WebKit. bindUiThread() runs once on the
// main thread before any window exists; postToUiThread() may be called from any thread.
#include <functional>

namespace ostrelle::shell {

void bindUiThread();
bool onUiThread();
// Ends the program with a line naming `where` when the caller is not the GTK thread.
void assertUiThread(const char* where);
// Runs `task` on the GTK thread at its next idle moment, never inline on the caller, also when
// the caller is the GTK thread itself. Tasks posted from one thread run in the order posted.
void postToUiThread(std::function<void()> task);

}  // namespace ostrelle::shell
