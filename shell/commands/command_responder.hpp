#pragma once
// How a command's answer goes back to the page. The runtime implements CommandResponder over its
// WebKit reply; the dispatcher wraps it in a ReplyOnce, so every call is answered exactly once.
#include <atomic>
#include <memory>
#include <string>

namespace ostrelle::shell {

class CommandResponder {
public:
    virtual ~CommandResponder() = default;
    // The JSON text of the result ("null" for none).
    virtual void resolve(std::string resultJson) = 0;
    virtual void reject(std::string errorText) = 0;
};

// Passes on the first answer and drops any later one. Threads: an answer may come from the thread
// that dispatched the call or from a pool worker; the runtime's responder carries it to the GTK thread.
// A call dropped without an answer (its task never ran) is rejected when the ReplyOnce goes, so the
// page's promise always settles.
class ReplyOnce {
public:
    ReplyOnce(std::string command, std::unique_ptr<CommandResponder> responder)
        : command_(std::move(command)), responder_(std::move(responder)) {}
    ~ReplyOnce() {
        try {
            reject("Command " + command_ + " ended without an answer");
        } catch (...) {
            // a responder that throws while the call is dropped has nobody left to tell
        }
    }
    ReplyOnce(const ReplyOnce&) = delete;
    ReplyOnce& operator=(const ReplyOnce&) = delete;

    void resolve(std::string resultJson) {
        if (!answered_.exchange(true)) responder_->resolve(std::move(resultJson));
    }
    void reject(std::string errorText) {
        if (!answered_.exchange(true)) responder_->reject(std::move(errorText));
    }

private:
    std::string command_;
    std::unique_ptr<CommandResponder> responder_;
    std::atomic<bool> answered_ = false;
};

}  // namespace ostrelle::shell
