#pragma once
// How a command's answer goes back to the page. The runtime implements CommandResponder over its
// WebKit reply; the dispatcher wraps it in a ReplyOnce, so every call is answered exactly once.
#include <atomic>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace ostrelle::shell {

class CommandResponder {
public:
    virtual ~CommandResponder() = default;
    // The JSON text of the result ("null" for none).
    virtual void resolve(std::string resultJson) = 0;
    virtual void reject(std::string errorText) = 0;
};

// Passes on the first answer and drops any later one. Threads: an answer may come from the thread
// that dispatched the call, a pool worker or the device worker; the runtime's responder carries it to
// the GTK thread.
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

// The JSON text a result goes back as; invalid UTF-8 in its texts becomes U+FFFD.
inline std::string resultText(const nlohmann::ordered_json& result) {
    return result.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The answer of a call that ends after its body has returned (a dialog the user closes later, a launch
// that completes later). Copies share one ReplyOnce: the first answer counts, and a call whose last
// copy is dropped unanswered is rejected. Threads: any, like ReplyOnce.
class LaterReply {
public:
    explicit LaterReply(std::shared_ptr<ReplyOnce> reply) : reply_(std::move(reply)) {}

    void resolve(const nlohmann::ordered_json& result) const { reply_->resolve(resultText(result)); }
    void reject(std::string errorText) const { reply_->reject(std::move(errorText)); }

private:
    std::shared_ptr<ReplyOnce> reply_;
};

}  // namespace ostrelle::shell
