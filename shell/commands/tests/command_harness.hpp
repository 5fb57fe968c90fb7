#pragma once
// The command layer as the runtime will drive it, without a window: a fake window service, a device
// event registry that remembers what it was told, a responder that records every answer, and a harness
// that dispatches one call and hands back its answers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_dispatcher.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/temp_dir.hpp"

namespace ostrelle::shell::testing {

struct Answer {
    bool resolved = false;
    std::string text;  // the result's JSON text or the error text

    bool operator==(const Answer&) const = default;
};

inline Answer resolved(std::string json) { return {true, std::move(json)}; }
inline Answer rejected(std::string error) { return {false, std::move(error)}; }

inline void PrintTo(const Answer& answer, std::ostream* out) {
    *out << (answer.resolved ? "resolved " : "rejected ") << answer.text;
}

// Every answer of every call, in the order given; a call is one slot.
class AnswerLog {
public:
    std::size_t open() {
        const std::lock_guard lock(mutex_);
        answers_.emplace_back();
        return answers_.size() - 1;
    }
    // Notifies under the lock: a waiter that then finds its answer may destroy the log at once.
    void add(std::size_t call, Answer answer) {
        const std::lock_guard lock(mutex_);
        answers_[call].push_back(std::move(answer));
        order_.push_back(call);
        changed_.notify_all();
    }
    std::vector<Answer> of(std::size_t call) const {
        const std::lock_guard lock(mutex_);
        return answers_[call];
    }
    std::vector<std::size_t> order() const {
        const std::lock_guard lock(mutex_);
        return order_;
    }
    bool waitForAnswer(std::size_t call, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return !answers_[call].empty(); });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<Answer>> answers_;
    std::vector<std::size_t> order_;
};

class RecordingResponder : public CommandResponder {
public:
    RecordingResponder(AnswerLog& log, std::size_t call) : log_(log), call_(call) {}
    void resolve(std::string resultJson) override { log_.add(call_, resolved(std::move(resultJson))); }
    void reject(std::string errorText) override { log_.add(call_, rejected(std::move(errorText))); }

private:
    AnswerLog& log_;
    std::size_t call_;
};

class FakeWindowService : public WindowService {
public:
    std::map<std::string, std::string, std::less<>> titles{{"main", "Ostrelle"}};
    bool titleReadable = true;
    std::optional<std::string> setTitleFailure;

    bool hasWindow(std::string_view label) override { return titles.find(label) != titles.end(); }
    std::optional<std::string> title(std::string_view label) override {
        if (!titleReadable || !hasWindow(label)) return std::nullopt;
        return titles.find(label)->second;
    }
    std::optional<std::string> setTitle(std::string_view label, const std::string& title) override {
        if (setTitleFailure) return setTitleFailure;
        titles[std::string(label)] = title;
        return std::nullopt;
    }
};

class RecordingDeviceEventRegistry : public DeviceEventRegistry {
public:
    void recordViewFor(const std::string& deviceId, const std::string& viewId) override {
        const std::lock_guard lock(mutex_);
        records_.emplace_back(deviceId, viewId);
    }
    std::vector<std::pair<std::string, std::string>> records() const {
        const std::lock_guard lock(mutex_);
        return records_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> records_;
};

// A context over the given device API handle (null: the SDK refuses every device call), the logger API
// (over a capturing log sink),
// a configuration store in a scratch folder and the fakes above.
struct CommandHarness {
    explicit CommandHarness(DeviceApiHandle deviceApi = nullptr, UpdaterSource updaterSource = {},
                            CommandTable table = makeShellCommandTable())
        : dispatcher(makeContext(deviceApi, std::move(updaterSource)), std::move(table), deviceWorker) {}

    // Dispatches the call and returns its slot in answers.
    std::size_t dispatch(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
        const std::size_t call = answers.open();
        dispatcher.dispatch(command, args, kCaller, std::make_unique<RecordingResponder>(answers, call));
        return call;
    }
    std::size_t dispatchRequest(std::string_view text) {
        const std::size_t call = answers.open();
        dispatcher.dispatchRequest(text, kCaller, std::make_unique<RecordingResponder>(answers, call));
        return call;
    }
    // The one answer of a call, once it has come (a device command answers from the device worker).
    Answer call(const std::string& command, const nlohmann::json& args = nlohmann::json::object()) {
        return onlyAnswer(dispatch(command, args));
    }
    Answer onlyAnswer(std::size_t call) {
        EXPECT_TRUE(answers.waitForAnswer(call)) << "call " << call << " was not answered";
        const auto given = answers.of(call);
        EXPECT_EQ(given.size(), 1u) << "a call is answered exactly once";
        return given.empty() ? Answer{} : given.front();
    }

    inline static const Caller kCaller{"main", "ostrelle://localhost"};

    ostrelle_test::TempDir dataFolder;
    std::shared_ptr<ConfigHolder> config = std::make_shared<ConfigHolder>();
    std::shared_ptr<FakeWindowService> windows = std::make_shared<FakeWindowService>();
    std::shared_ptr<RecordingDeviceEventRegistry> deviceEvents = std::make_shared<RecordingDeviceEventRegistry>();
    std::shared_ptr<DeviceApiState> deviceApiState;  // the one the commands use
    AnswerLog answers;
    std::shared_ptr<SerialWorker> deviceWorker = std::make_shared<SerialWorker>();  // the dispatcher's
    CommandDispatcher dispatcher;

private:
    CommandContext makeContext(DeviceApiHandle deviceApi, UpdaterSource updaterSource) {
        ostrelle_test::installLogCapture();  // before the logger API, which would install its own sink
        config->withStore([&](ConfigManager& store) {
            if (const auto error = store.init(dataFolder.path())) ADD_FAILURE() << *error;
        });
        deviceApiState = std::make_shared<DeviceApiState>(deviceApi);
        return CommandContext{config,  deviceApiState, std::make_shared<LoggerApiState>(logger_api_get_instance()),
                              windows, deviceEvents,   std::move(updaterSource)};
    }
};

}  // namespace ostrelle::shell::testing
