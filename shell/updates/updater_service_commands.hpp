#pragma once
// The page's updater service, as commands named "updater|<operation>":
//
//   updater|check                {}                    -> null, or {version, currentVersion, date, body}
//   updater|download_and_install {"onEvent": <event>}  -> null once the update is installed
//
// download_and_install raises <event> on the calling view's page for each step of the download, in
// order and all before its answer: {"event": "Started", "data": {"contentLength": n or null}},
// {"event": "Progress", "data": {"chunkLength": n}} per piece, then {"event": "Finished"}. Both run
// on the command pool and fail with the updater's text (UpdateError).
#include <map>
#include <memory>
#include <string>

#include "bridge/event_outbox.hpp"
#include "commands/command_table.hpp"
#include "updates/updater_service.hpp"

namespace ostrelle::shell {

// The event outbox of each web view, by view id.
using ViewOutboxes = std::map<std::string, std::shared_ptr<EventOutbox>, std::less<>>;

void addUpdaterServiceCommands(CommandTable& table, std::shared_ptr<UpdaterService> service, ViewOutboxes views);

}  // namespace ostrelle::shell
