#pragma once
// Commands that only builds configured for testing have: they let the end-to-end tests raise the
// SDK's callbacks from another thread and read the native window.
#include <memory>

#include "bridge/command_table.hpp"
#include "bridge/event_outbox.hpp"

typedef struct _GtkWindow GtkWindow;

namespace ostrelle::shell {

void addTestCommands(CommandTable& commands, std::shared_ptr<EventOutbox> page, GtkWindow* window);

}  // namespace ostrelle::shell
