/*
 * Registers the page's two updater commands and turns their results into JSON. Both run on the
 * command pool, since the service blocks during its transfers. A check answers with the offer or
 * null; an install posts each download step to the calling view's outbox and answers null at the
 * end. UpdateError becomes CommandError on the way out.
 */
#include "updates/updater_service_commands.hpp"

#include "bridge/js_text.hpp"
#include "commands/command_error.hpp"
#include "updates/update_error.hpp"

namespace ostrelle::shell {
namespace {

using nlohmann::ordered_json;

// A default-constructed ordered_json is null, so the page gets null rather than "" for a missing
// date or missing notes.
ordered_json textOrNull(const std::string& text) { return text.empty() ? ordered_json() : ordered_json(text); }

ordered_json offerJson(const UpdateOffer& offer) {
    return {{"version", offer.version},
            {"currentVersion", offer.currentVersion},
            {"date", textOrNull(offer.date)},
            {"body", textOrNull(offer.body)}};
}

ordered_json progressJson(const DownloadEvent& step) {
    switch (step.kind) {
        case DownloadEvent::Kind::Started:
            // An unknown length is sent as null, which keeps it distinct from a length of 0.
            return {
                {"event", "Started"},
                {"data", {{"contentLength", step.contentLength ? ordered_json(*step.contentLength) : ordered_json()}}}};
        case DownloadEvent::Kind::Progress:
            return {{"event", "Progress"}, {"data", {{"chunkLength", step.chunkLength}}}};
        // Finished carries no data and leaves the switch for the return below it.
        case DownloadEvent::Kind::Finished: break;
    }
    return {{"event", "Finished"}};
}

// The updater's failures reach the page as their text alone.
template <class Operation>
ordered_json answering(Operation operation) {
    // Only UpdateError is translated; other exceptions pass through unchanged.
    try {
        return operation();
    } catch (const UpdateError& error) {
        throw CommandError(error.what());
    }
}

}  // namespace

void addUpdaterServiceCommands(CommandTable& table, std::shared_ptr<UpdaterService> service, ViewOutboxes views) {
    table.add(
        "updater|check",
        [service](const CommandInvocation&) {
            return answering([&] {
                const std::optional<UpdateOffer> offer = service->check();
                return offer ? offerJson(*offer) : ordered_json();
            });
        },
        CommandThread::Pool);
    // The handler owns its copy of the map, so a view added elsewhere after registration is not
    // found here. The shared pointers keep the listed outboxes alive as long as the handler.
    table.add(
        "updater|download_and_install",
        [service, views = std::move(views)](const CommandInvocation& call) {
            // The event name and the view are checked before the service is called, so a bad call
            // is refused without any transfer.
            const std::string event = call.args.text("onEvent");
            if (event.empty()) throw CommandError("updater|download_and_install: onEvent must name an event");
            const auto view = views.find(call.caller.viewId);
            if (view == views.end()) {
                throw CommandError("updater|download_and_install: no page of view " + call.caller.viewId +
                                   " to report progress to");
            }
            return answering([&] {
                // Posted from this worker before the answer is, so the page has every step first.
                service->downloadAndInstall(
                    [&](const DownloadEvent& step) { view->second->post(event, jsonText(progressJson(step))); });
                return ordered_json();
            });
        },
        CommandThread::Pool);
}

}  // namespace ostrelle::shell
