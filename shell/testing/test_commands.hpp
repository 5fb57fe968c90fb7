#pragma once
// Commands that only builds configured for testing have: they let the end-to-end tests raise the
// SDK's callbacks from another thread and read the native window.
#include <memory>

#include "bridge/event_outbox.hpp"
#include "commands/command_table.hpp"

typedef struct _GtkWindow GtkWindow;  // NOLINT(bugprone-reserved-identifier): GTK's own name

namespace ostrelle::shell {

void addTestCommands(CommandTable& commands, std::shared_ptr<EventOutbox> page, GtkWindow* window);

// With OSTRELLE_TEST_CALLBACKS_AT_START set to a device id, raises the SDK's callbacks for it (one
// notification) from another thread during start-up, before the page exists to listen.
void raiseCallbacksBeforeThePageLoads(const std::shared_ptr<EventOutbox>& page);

}  // namespace ostrelle::shell
