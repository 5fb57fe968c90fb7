#pragma once
// The answer to one page call. A CommandReply is move-only and answers exactly once: the first
// resolve or reject goes through, later ones are ignored, and a reply destroyed unanswered
// rejects, so the page's promise always settles.
#include <memory>
#include <string>

namespace ostrelle::shell {

// Carries an answer to the page (WebKit's script message reply, or a recorder in tests).
class ReplySink {
public:
    virtual ~ReplySink() = default;
    virtual void resolve(const std::string& resultJson) = 0;
    virtual void reject(const std::string& errorText) = 0;
};

class CommandReply {
public:
    CommandReply(std::string command, std::unique_ptr<ReplySink> sink);
    ~CommandReply();
    CommandReply(CommandReply&&) noexcept = default;
    CommandReply& operator=(CommandReply&&) = delete;
    CommandReply(const CommandReply&) = delete;
    CommandReply& operator=(const CommandReply&) = delete;

    const std::string& command() const { return command_; }
    void resolve(const std::string& resultJson);
    void reject(const std::string& errorText);

private:
    std::string command_;
    std::unique_ptr<ReplySink> sink_;  // empty once answered
};

}  // namespace ostrelle::shell
