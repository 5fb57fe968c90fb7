#pragma once
// The service commands behind the dispatcher, without a window: scratch data and desktop folders, a
// chooser and a launcher that keep what they are asked and answer when the test says, and a process
// control that records instead of ending anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command_harness.hpp"
#include "commands/command_error.hpp"
#include "services/service_commands.hpp"

namespace ostrelle::shell::testing {

class HeldChooser : public FolderChooser {
public:
    void choose(const ChooserRequest& request, ChoiceHandler done) override {
        if (!openFailure.empty()) throw CommandError(openFailure);
        requests.push_back(request);
        pending.push_back(std::move(done));
    }
    std::string openFailure;
    std::vector<ChooserRequest> requests;
    std::vector<ChoiceHandler> pending;
};

class HeldLauncher : public LinkLauncher {
public:
    void launch(const std::string& link, LaunchHandler done) override {
        launched.push_back(link);
        pending.push_back(std::move(done));
    }
    std::vector<std::string> launched;
    std::vector<LaunchHandler> pending;
};

// What ending the app did, in order: "cleanup", then "end <code>" or "restart".
struct ProcessLog {
    std::vector<std::string> steps;
};

class ServiceHarness {
public:
    // `cleanup` runs as the window close's clean-up would; it may add steps of its own.
    explicit ServiceHarness(DeviceApiHandle deviceApi = nullptr, std::function<void(ProcessLog&)> cleanup = {})
        : services_(makeServices(std::move(cleanup))), harness(deviceApi, {}, makeTable(services_)) {
        std::filesystem::create_directories(appData);
    }

    // Dispatches from `caller` and waits for the call's one answer (pool and later commands answer
    // from elsewhere).
    Answer call(const std::string& command, const nlohmann::json& args,
                const Caller& caller = CommandHarness::kCaller) {
        const std::size_t slot = dispatch(command, args, caller);
        EXPECT_TRUE(harness.answers.waitForAnswer(slot)) << command << " was not answered";
        return harness.onlyAnswer(slot);
    }
    std::size_t dispatch(const std::string& command, const nlohmann::json& args,
                         const Caller& caller = CommandHarness::kCaller) {
        const std::size_t slot = harness.answers.open();
        harness.dispatcher.dispatch(command, args, caller, std::make_unique<RecordingResponder>(harness.answers, slot));
        return slot;
    }

    ostrelle_test::TempDir root;
    std::filesystem::path appData = root.path() / "data" / "com.ostrelle";
    std::filesystem::path desktop = root.path() / "home" / "Desktop";
    std::shared_ptr<HeldChooser> chooser = std::make_shared<HeldChooser>();
    std::shared_ptr<HeldLauncher> launcher = std::make_shared<HeldLauncher>();
    ProcessLog process;

private:
    std::shared_ptr<const PlatformServices> makeServices(std::function<void(ProcessLog&)> cleanup) {
        auto control = std::make_shared<ProcessControl>(
            [this, cleanup = std::move(cleanup)] {
                process.steps.push_back("cleanup");
                if (cleanup) cleanup(process);
            },
            [this](ProcessEnding ending) {
                process.steps.push_back(ending.restart ? "restart" : "end " + std::to_string(ending.exitCode));
            });
        return std::make_shared<PlatformServices>(PlatformServices{{appData, desktop}, chooser, launcher, control});
    }
    static CommandTable makeTable(const std::shared_ptr<const PlatformServices>& services) {
        CommandTable table = makeShellCommandTable();
        addPlatformServiceCommands(table, services);
        return table;
    }

    std::shared_ptr<const PlatformServices> services_;

public:
    CommandHarness harness;  // last: its dispatcher's pool goes first
};

}  // namespace ostrelle::shell::testing
