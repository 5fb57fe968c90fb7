/*
 * Settles one page call through its sink; moving the sink out of sink_ is what marks the call as
 * answered.
 */
#include "bridge/command_reply.hpp"

#include <cstdio>

namespace ostrelle::shell {

CommandReply::CommandReply(std::string command, std::unique_ptr<ReplySink> sink)
    : command_(std::move(command)), sink_(std::move(sink)) {}

CommandReply::~CommandReply() {
    // A moved-from reply has a null sink_ and stays silent.
    if (sink_) reject("No reply from command " + command_);
}

void CommandReply::resolve(const std::string& resultJson) {
    // sink_ is emptied before the sink runs, so even a second answer made during this call finds
    // null.
    if (auto sink = std::move(sink_)) sink->resolve(resultJson);
}

void CommandReply::reject(const std::string& errorText) {
    if (auto sink = std::move(sink_)) sink->reject(errorText);
}

}  // namespace ostrelle::shell
