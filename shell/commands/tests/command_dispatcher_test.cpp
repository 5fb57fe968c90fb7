/*
 * Checks the command layer from the outside: which commands exist and which belong to the device
 * worker, how bad names, arguments and request texts are refused, and how answers arrive while a
 * device command or an update check is still running. Apart from the tests of CommandTable and
 * ReplyOnce alone, a test builds a CommandHarness, whose call() dispatches, waits for the answer
 * in the AnswerLog and fails unless there is exactly one. Tests about order use dispatch()
 * instead, keep the slot number it returns and compare of() or order() later. HeldDeviceCommands
 * and HeldUpdater block a running command until the test releases it. What such a command refers
 * to must be declared before the harness, so that it outlives the threads using it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "command_harness.hpp"
#include "commands/command_error.hpp"

using namespace ostrelle::shell;
using namespace ostrelle::shell::testing;
using nlohmann::json;

namespace {

// Builds the full refusal text, so that the cases below spell out just the reason and a change of
// wording is made in one place.
std::string invalidArgs(const std::string& key, const std::string& command, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

// The reason repeats the command and the key that the prefix already names: for "path" of
// "start_recording" it ends in "command start_recording missing required key path".
std::string missingKey(const std::string& key, const std::string& command) {
    return invalidArgs(key, command, "command " + command + " missing required key " + key);
}

// Inserts one NUL before index `at`, which is also the position the refusal must report:
// withNul("02:0E", 4) gives "02:0", NUL, "E". `at` may equal the length, which appends the NUL, as
// in withNul("day1", 4); beyond that insert throws std::out_of_range.
std::string withNul(std::string text, std::size_t at) {
    text.insert(at, 1, '\0');
    return text;
}

// Pins the whole set of names, so adding, renaming or dropping a command has to be matched here.
// The vectors are compared element by element, so names() must also return them sorted.
TEST(CommandTable, HoldsTheShellsCommands) {
    const std::vector<std::string> expected = {"ble_subscribe_characteristic",
                                               "ble_write_characteristic",
                                               "check_for_updates",
                                               "clear_config",
                                               "connect_device",
                                               "disconnect_device",
                                               "get_all_config",
                                               "get_ble_characteristics",
                                               "get_bluetooth_permission_status",
                                               "get_config",
                                               "get_devices",
                                               "get_log_level",
                                               "get_release_info",
                                               "get_version",
                                               "greet",
                                               "open_bluetooth_settings",
                                               "remove_config",
                                               "request_bluetooth_permission",
                                               "run_device_command",
                                               "set_config",
                                               "set_device_protocol",
                                               "set_log_level",
                                               "set_module_directory",
                                               "set_window_title_with_version",
                                               "start_recording",
                                               "stop_recording"};
    EXPECT_EQ(makeShellCommandTable().names(), expected);

    // A second command under a taken name is a programming error and throws while the table is
    // being built, instead of silently replacing the first.
    CommandTable table;
    table.add("twice", [](const CommandInvocation&) { return nlohmann::ordered_json(); });
    EXPECT_THROW(table.add("twice", [](const CommandInvocation&) { return nlohmann::ordered_json(); }),
                 std::logic_error);
}

TEST(CommandTable, RunsTheDeviceCommandsAndOnlyThemOnTheDeviceWorker) {
    const std::set<std::string> deviceCommands = {"ble_subscribe_characteristic",
                                                  "ble_write_characteristic",
                                                  "connect_device",
                                                  "disconnect_device",
                                                  "get_ble_characteristics",
                                                  "get_bluetooth_permission_status",
                                                  "get_devices",
                                                  "request_bluetooth_permission",
                                                  "run_device_command",
                                                  "set_device_protocol",
                                                  "set_module_directory",
                                                  "start_recording",
                                                  "stop_recording"};
    const CommandTable table = makeShellCommandTable();
    for (const std::string& name : table.names()) {
        // Comparing the two booleans catches both mistakes: a device command placed elsewhere and
        // another command placed on the device worker. A listed name that the table lacks would
        // pass unnoticed here; the test above covers that.
        EXPECT_EQ(table.find(name)->thread == CommandThread::Device, deviceCommands.contains(name)) << name;
    }
}

TEST(CommandDispatcher, RefusesNamesItDoesNotHave) {
    CommandHarness harness;
    // Lookup is exact: a change of case, a prefix of a real name ("get_bluetooth_permission"
    // without "_status") and a trailing space are all unknown commands, and the text quotes the
    // name as it was sent.
    for (const char* name : {"Get_Version", "get_bluetooth_permission", "open_bluetooth_settings ", ""}) {
        EXPECT_EQ(harness.call(name), rejected("Command " + std::string(name) + " not found")) << name;
    }
}

// One row of the refusal table: the call as the page would send it and the complete error text it
// must get.
struct ArgumentCase {
    const char* command;
    json args;
    std::string expected;
};

// Each call is refused before its body runs: arguments are taken in table order, the first bad one
// named; texts for the SDK are refused at their first NUL.
TEST(CommandDispatcher, RefusesBadArgumentsBeforeTheBodyRuns) {
    // nlohmann reads a braced list of pairs that start with a string as an object and other braced
    // lists as an array, so {0, 255, 256} is an array of three numbers. There 0 and 255 pass and
    // 256 is the one named. That row also leaves out deviceId without being refused for it, so the
    // key is optional for run_device_command, though a number in its place is still an error. 1.0
    // is refused despite its whole value, because the JSON number is stored as floating point.
    const std::vector<ArgumentCase> cases = {
        {"stop_recording", json::object(), missingKey("deviceId", "stop_recording")},
        {"stop_recording",
         {{"deviceId", nullptr}},
         invalidArgs("deviceId", "stop_recording", "invalid type: null, expected a string")},
        {"connect_device",
         {{"deviceId", "A"}, {"options", json::array()}},
         invalidArgs("options", "connect_device", "invalid type: array, expected an object")},
        {"connect_device", {{"options", json::array()}}, missingKey("deviceId", "connect_device")},
        {"start_recording",
         {{"deviceId", 1}, {"path", 2}},
         invalidArgs("deviceId", "start_recording", "invalid type: number, expected a string")},
        {"start_recording", {{"deviceId", "A"}, {"sessionName", "s"}}, missingKey("path", "start_recording")},
        {"greet", {{"name", nullptr}}, invalidArgs("name", "greet", "invalid type: null, expected a string")},
        {"set_config", {{"key", "k"}}, missingKey("value", "set_config")},
        {"run_device_command",
         {{"deviceId", 5}, {"command", "c"}, {"args", json::array()}},
         invalidArgs("deviceId", "run_device_command", "invalid type: number, expected a string")},
        {"run_device_command",
         {{"command", "c"}, {"args", {0, 255, 256}}},
         invalidArgs("args", "run_device_command", "invalid value: 256, expected a whole number from 0 to 255")},
        {"ble_write_characteristic",
         {{"deviceId", "A"}, {"charUuid", "u"}, {"bytes", {-1}}},
         invalidArgs("bytes", "ble_write_characteristic", "invalid value: -1, expected a whole number from 0 to 255")},
        {"ble_write_characteristic",
         {{"deviceId", "A"}, {"charUuid", "u"}, {"bytes", {1.0}}},
         invalidArgs("bytes", "ble_write_characteristic", "invalid value: 1.0, expected a whole number from 0 to 255")},
        {"ble_write_characteristic",
         {{"deviceId", "A"}, {"charUuid", "u"}, {"bytes", {true}}},
         invalidArgs("bytes", "ble_write_characteristic",
                     "invalid value: true, expected a whole number from 0 to 255")},
        {"ble_write_characteristic",
         {{"deviceId", "A"}, {"charUuid", "u"}, {"bytes", {"1"}}},
         invalidArgs("bytes", "ble_write_characteristic",
                     "invalid value: \"1\", expected a whole number from 0 to 255")},
        {"ble_write_characteristic",
         {{"deviceId", "A"}, {"charUuid", "u"}, {"bytes", "0102"}},
         invalidArgs("bytes", "ble_write_characteristic", "invalid type: string, expected a list of byte values")},
        {"disconnect_device", {{"deviceId", withNul("02:0E", 4)}}, "nul byte found in provided data at position: 4"},
        {"set_device_protocol",
         {{"deviceId", "A"}, {"protocol", withNul("ProtocolStrova", 0)}},
         "nul byte found in provided data at position: 0"},
        {"start_recording",
         {{"deviceId", "A"}, {"path", "/tmp"}, {"sessionName", withNul("day1", 4)}},
         "nul byte found in provided data at position: 4"},
        {"set_log_level", {{"level", withNul("DEBUG", 3)}}, "nul byte found in provided data at position: 3"},
        {"get_ble_characteristics", {{"deviceId", withNul("", 0)}}, "nul byte found in provided data at position: 0"},
    };
    // One harness serves every row, so the check after the loop covers all the refused calls
    // together.
    CommandHarness harness;
    for (const auto& [command, args, expected] : cases) {
        EXPECT_EQ(harness.call(command, args), rejected(expected)) << command << " " << args.dump();
    }
    // Two rows are connect_device calls with a bad argument; an entry here would mean that the
    // body had begun before its arguments were checked.
    EXPECT_TRUE(harness.deviceEvents->records().empty()) << "a refused connect_device records no view";
}

TEST(CommandDispatcher, AnswersTheApplicationsIdentity) {
    CommandHarness harness;
    EXPECT_EQ(harness.call("greet", {{"name", ""}}),
              resolved(R"("Hello, ! You've been greeted from the native side of Ostrelle.")"));
    // An argument the command does not take is ignored, not refused.
    EXPECT_EQ(harness.call("get_version", {{"ignored", 1}}), resolved(R"("1.1.3")"));

    const char* previous = std::getenv("RELEASE_TYPE");
    // Copied before setenv runs, since the text getenv points to may change or vanish once the
    // variable is set. Afterwards `previous` is just compared with null, never read through.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("RELEASE_TYPE", "beta", 1);
    // The answer stays "release" although the environment now says "beta": the variable has no say
    // while the program runs.
    EXPECT_EQ(harness.call("get_release_info"),
              resolved(R"({"is_release_candidate":false,"release_type":"release","version":"1.1.3"})"));
    // Puts the environment back for later tests in this process. A variable that was unset is
    // removed, not set to an empty text, because getenv tells the two apart. The check above is an
    // EXPECT, so a mismatch there still reaches this line.
    previous != nullptr ? ::setenv("RELEASE_TYPE", saved.c_str(), 1) : ::unsetenv("RELEASE_TYPE");
}

// The steps share one fake window service and build on each other's state, so their order matters.
TEST(CommandDispatcher, AppendsTheVersionToTheMainWindowsTitle) {
    CommandHarness harness;
    EXPECT_EQ(harness.call("set_window_title_with_version"), resolved("null"));
    // The command appends to whatever title it reads and does not look for a version already
    // there: "Ostrelle" becomes "Ostrelle v1.1.3", then "Ostrelle v1.1.3 v1.1.3".
    EXPECT_EQ(harness.call("set_window_title_with_version"), resolved("null"));
    EXPECT_EQ(harness.windows->titles.at("main"), "Ostrelle v1.1.3 v1.1.3");

    harness.windows->titles["main"] = "Something else";
    // From here the fake's title() returns nullopt although the window exists, so "Something else"
    // must not show up in the new title.
    harness.windows->titleReadable = false;
    EXPECT_EQ(harness.call("set_window_title_with_version"), resolved("null"));
    EXPECT_EQ(harness.windows->titles.at("main"), "Ostrelle v1.1.3")
        << "an unreadable title counts as the product name";

    harness.windows->setTitleFailure = "the window is gone";
    EXPECT_EQ(harness.call("set_window_title_with_version"), rejected("the window is gone"));

    // setTitleFailure is still set, so a resolved answer also shows that setTitle is not attempted
    // once the window is missing.
    harness.windows->titles.clear();
    EXPECT_EQ(harness.call("set_window_title_with_version"), resolved("null")) << "no main window: nothing to do";
}

TEST(CommandDispatcher, ConfigCommandsKeepTheStoreAndItsFile) {
    CommandHarness harness;
    const auto file = harness.dataFolder.path() / "user_config.json";
    // A key that was never set answers null, not an error.
    EXPECT_EQ(harness.call("get_config", {{"key", "a"}}), resolved("null"));
    EXPECT_EQ(harness.call("set_config", {{"key", "a"}, {"value", {{"b", 1}}}}), resolved("null"));
    // A stored null is a real entry. get_config could not tell it from a missing key, so
    // get_all_config below is what shows "Z".
    EXPECT_EQ(harness.call("set_config", {{"key", "Z"}, {"value", nullptr}}), resolved("null"));
    EXPECT_EQ(harness.call("get_config", {{"key", "a"}}), resolved(R"({"b":1})"));
    EXPECT_EQ(harness.call("get_all_config"), resolved(R"({"Z":null,"a":{"b":1}})"));
    // A second manager reads the same folder while the first is still alive, so the values must
    // have been written by the set_config calls themselves and not at shutdown. init returns an
    // error text or nothing, hence ASSERT_FALSE.
    ConfigManager reloaded;
    ASSERT_FALSE(reloaded.init(harness.dataFolder.path()));
    EXPECT_EQ(reloaded.all(), json::parse(R"({"Z":null,"a":{"b":1}})"));

    // The answer tells whether the key was there: true for the first removal, false for the
    // repeat, which is no error.
    EXPECT_EQ(harness.call("remove_config", {{"key", "a"}}), resolved("true"));
    EXPECT_EQ(harness.call("remove_config", {{"key", "a"}}), resolved("false"));
    EXPECT_EQ(harness.call("clear_config"), resolved("null"));
    EXPECT_EQ(harness.call("get_all_config"), resolved("{}"));
    EXPECT_TRUE(std::filesystem::exists(file));

    // A save that fails reaches the page as its text: a folder where the file should be.
    std::filesystem::remove(file);
    // A directory cannot be opened for writing as a file, so the save fails without relying on
    // permissions, which would not stop a test run as root.
    std::filesystem::create_directory(file);
    const Answer failedSave = harness.call("set_config", {{"key", "k"}, {"value", 1}});
    EXPECT_FALSE(failedSave.resolved);
    EXPECT_TRUE(failedSave.text.starts_with("Failed to write config file: ")) << failedSave.text;
    EXPECT_EQ(harness.call("get_config", {{"key", "k"}}), resolved("1")) << "the change stays in memory";

    // Once an operation has thrown while holding the store, every command is refused.
    EXPECT_THROW(harness.config->withStore([](ConfigManager&) { throw std::runtime_error("half done"); }),
                 std::runtime_error);
    // One argument object serves all five commands, since those that take no key or value ignore
    // them. This has to come last: the store does not recover, and later config calls on this
    // harness would be refused too.
    for (const char* command : {"get_config", "set_config", "remove_config", "clear_config", "get_all_config"}) {
        EXPECT_EQ(harness.call(command, {{"key", "k"}, {"value", 2}}), rejected("Failed to lock config mutex"))
            << command;
    }
}

// Goes through dispatchRequest, which takes the raw request text, where the other tests pass a
// command name and parsed arguments.
TEST(CommandDispatcher, ReadsTheRequestTextWithABoundOnNesting) {
    CommandHarness harness;
    EXPECT_EQ(harness.onlyAnswer(harness.dispatchRequest(R"({"cmd":"greet","args":{"name":"Ada"}})")),
              resolved(R"("Hello, Ada! You've been greeted from the native side of Ostrelle.")"));
    // "args" may be left out for a command that needs none.
    EXPECT_EQ(harness.onlyAnswer(harness.dispatchRequest(R"({"cmd":"get_version"})")), resolved(R"("1.1.3")"));

    // 100000 nested arrays, well-formed JSON. Without a bound, code that recurses once per level,
    // as nlohmann's dump() does, could run out of stack on such a value.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Each text fails on a different point: it is not JSON, not an object, has a "cmd" that is no
    // string, has "args" that is no object, or is nested too deeply. All of them must still be
    // answered, with the same prefix.
    for (const std::string& text : {std::string("not json"), std::string("[]"), std::string(R"({"cmd":1})"),
                                    std::string(R"({"cmd":"greet","args":[]})"),
                                    R"({"cmd":"set_config","args":{"key":"k","value":)" + deep + "}}"}) {
        const Answer answer = harness.onlyAnswer(harness.dispatchRequest(text));
        // The cut keeps the 200000 brackets of the last text out of a failure message.
        EXPECT_FALSE(answer.resolved) << text.substr(0, 60);
        EXPECT_TRUE(answer.text.starts_with("Malformed request: ")) << answer.text;
    }
    EXPECT_EQ(harness.call("get_all_config"), resolved("{}")) << "the deep value never reached the store";
}

TEST(CommandDispatcher, LoggerCommandsReadAndChangeTheSdkLevel) {
    ostrelle_test::TempDir workingDirectory(true);  // the SDK's "storage.json" would be here; there is none
    CommandHarness harness;
    EXPECT_EQ(harness.call("set_log_level", {{"level", "DEBUG"}}), resolved("null"));
    EXPECT_EQ(harness.call("get_log_level"), resolved(R"("DEBUG")"));
    // The level is DEBUG at this point, so reading INFO afterwards shows that the unknown name
    // really changed it. Names are case-sensitive, and an unknown one still resolves instead of
    // being refused.
    EXPECT_EQ(harness.call("set_log_level", {{"level", "debug"}}), resolved("null")) << "unknown names apply as INFO";
    EXPECT_EQ(harness.call("get_log_level"), resolved(R"("INFO")"));
    EXPECT_EQ(harness.call("set_log_level", {{"level", "TRACE"}}), resolved("null"));
    EXPECT_EQ(harness.call("get_log_level"), resolved(R"("TRACE")"));
    // A relative path, so it looks in the current working directory: setting levels must not have
    // written the file.
    EXPECT_FALSE(std::filesystem::exists("storage.json"));

    // EXPECT_THROW would check the type alone; the try block is there to compare the text as well.
    // The NUL sits after "li", at index 2.
    try {
        createLoggerApi("1.1.3", withNul("linux", 2), "release");
        ADD_FAILURE() << "a platform text with a NUL was passed on";
    } catch (const CommandError& error) {
        EXPECT_STREQ(error.what(), "nul byte found in provided data at position: 2");
    }
}

// Bodies that fail in every way a body can: each call still gets exactly one answer.
TEST(CommandDispatcher, TurnsEveryFailureOfABodyIntoOneRejection) {
    // This table replaces the shell's own commands in the harness, so the names below are the only
    // ones it knows.
    CommandTable table;
    // A CommandError is meant for the page and arrives word for word, while other exceptions are
    // wrapped in "Command <name> failed". The lambda must state its return type: with nothing but
    // a throw in its body it would be deduced as void.
    table.add("refuses", [](const CommandInvocation&) -> nlohmann::ordered_json { throw CommandError("as meant"); });
    table.add("breaks", [](const CommandInvocation&) -> nlohmann::ordered_json { throw std::out_of_range("index 7"); });
    // An int has no what(), so the rejection can name the command but give no cause.
    table.add("throws_anything", [](const CommandInvocation&) -> nlohmann::ordered_json { throw 42; });
    table.add(
        "breaks_on_pool", [](const CommandInvocation&) -> nlohmann::ordered_json { throw std::runtime_error("late"); },
        CommandThread::Pool);
    // The byte 0xFF never occurs in valid UTF-8, and nlohmann's dump() throws on it by default.
    // The answer must resolve all the same, with the byte replaced by U+FFFD, which is EF BF BD in
    // UTF-8.
    table.add("answers_bad_utf8", [](const CommandInvocation&) -> nlohmann::ordered_json { return "a\xFF"; });
    CommandHarness harness(nullptr, {}, std::move(table));

    EXPECT_EQ(harness.call("refuses"), rejected("as meant"));
    EXPECT_EQ(harness.call("breaks"), rejected("Command breaks failed: index 7"));
    EXPECT_EQ(harness.call("throws_anything"), rejected("Command throws_anything failed"));
    EXPECT_EQ(harness.call("answers_bad_utf8"), resolved("\"a\xEF\xBF\xBD\""));
    // This body throws on a pool thread, after which the wrapped text must reach the log just as
    // it does for the others.
    const std::size_t pooled = harness.dispatch("breaks_on_pool");
    ASSERT_TRUE(harness.answers.waitForAnswer(pooled));
    EXPECT_EQ(harness.onlyAnswer(pooled), rejected("Command breaks_on_pool failed: late"));
}

// Uses ReplyOnce directly, without a dispatcher; the log slots are therefore opened by hand.
TEST(ReplyOnce, PassesOnTheFirstAnswerAndRejectsACallDroppedUnanswered) {
    AnswerLog log;
    const std::size_t answeredTwice = log.open();
    {
        // The inner block matters: the reply is destroyed before the log is read, so the check
        // covers the late reject and the destructor, neither of which may add a second answer.
        ReplyOnce reply("twice", std::make_unique<RecordingResponder>(log, answeredTwice));
        reply.resolve("1");
        reply.reject("too late");
    }
    EXPECT_EQ(log.of(answeredTwice), std::vector<Answer>{resolved("1")});

    // Nothing answers this reply, so its destructor has to send the rejection. That is what
    // guarantees an answer for a command dropped from a queue.
    const std::size_t dropped = log.open();
    { ReplyOnce reply("forgotten", std::make_unique<RecordingResponder>(log, dropped)); }
    EXPECT_EQ(log.of(dropped), std::vector<Answer>{rejected("Command forgotten ended without an answer")});
}

// Device commands that stand in for one waiting on a headset: "holds" runs until the test opens its
// gate (bounded, so a dispatch that ran it inline would return, late and answered, instead of hanging),
// "notes" answers its argument. Both note their turn and their thread.
class HeldDeviceCommands {
public:
    // The handlers capture `this`, so the object must outlive the harness that receives the table;
    // the tests declare it first for that reason.
    CommandTable table() {
        CommandTable commands;
        commands.add(
            "holds",
            [this](const CommandInvocation&) {
                // Comes before the lock below because note() takes the same mutex, which is not
                // recursive; the other way round the thread would deadlock.
                note("holds");
                std::unique_lock lock(mutex_);
                // Answers the value of open_ when the wait ends: true if the gate was opened,
                // false if ten seconds passed first. The wait gives up the mutex meanwhile, so
                // open(), runs() and threads() are not blocked.
                return nlohmann::ordered_json(
                    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; }));
            },
            CommandThread::Device);
        commands.add(
            "notes",
            [this](const CommandInvocation& call) {
                // Read before the turn is noted, so a call refused for its argument leaves no
                // entry in runs().
                const std::string n = call.args.text("n");
                note(n);
                return nlohmann::ordered_json(n);
            },
            CommandThread::Device);
        // Takes the default thread and notes nothing, so runs() and threads() speak for device
        // commands alone.
        commands.add("answers_now", [](const CommandInvocation&) { return nlohmann::ordered_json("now"); });
        return commands;
    }
    // The gate stays open once opened, so it does not matter whether "holds" is already waiting or
    // has just noted its turn: it checks open_ before it sleeps.
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Returns once some command has noted its turn, or false after ten seconds. With "holds"
    // dispatched first, true means that it occupies the worker and whatever is sent next has to
    // queue behind it.
    bool waitUntilRunning() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !runs_.empty(); });
    }
    std::vector<std::string> runs() const {
        const std::lock_guard lock(mutex_);
        return runs_;
    }
    std::set<std::thread::id> threads() const {
        const std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    // Called on the thread that runs the command, so the id recorded is the worker's. It notifies
    // because waitUntilRunning() sleeps on the same condition variable as the gate; each waiter's
    // predicate sorts out whose turn it is.
    void note(const std::string& run) {
        const std::lock_guard lock(mutex_);
        runs_.push_back(run);
        threads_.insert(std::this_thread::get_id());
        changed_.notify_all();
    }

    // Guards the three fields below the condition variable; mutable so that the const getters can
    // lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::vector<std::string> runs_;
    std::set<std::thread::id> threads_;
};

TEST(DeviceWorker, DispatchReturnsAtOnceAndTheDeviceCommandsRunOneAtATimeInTheOrderSent) {
    // Declared before the harness, and so destroyed after it: the worker may still be running a
    // handler that uses this object.
    HeldDeviceCommands device;
    CommandHarness harness(nullptr, {}, device.table());

    const std::size_t held = harness.dispatch("holds");
    ASSERT_TRUE(device.waitUntilRunning());
    EXPECT_TRUE(harness.answers.of(held).empty()) << "the dispatch waited for its command";
    std::vector<std::size_t> queued;
    for (const char* n : {"1", "2", "3", "4", "5"}) queued.push_back(harness.dispatch("notes", {{"n", n}}));
    // Sent last, yet expected first, since it does not pass through the blocked queue.
    const std::size_t now = harness.dispatch("answers_now");
    EXPECT_EQ(harness.onlyAnswer(now), resolved(R"("now")")) << "the window's own commands do not wait for a headset";
    EXPECT_EQ(device.runs(), std::vector<std::string>{"holds"})
        << "a device command started before the one running ended";

    device.open();
    // Waiting for the queued calls also covers the held one, which must end before they can start.
    for (const std::size_t call : queued) ASSERT_TRUE(harness.answers.waitForAnswer(call));
    EXPECT_EQ(harness.onlyAnswer(held), resolved("true")) << "the gate opened before the command's wait ran out";
    EXPECT_EQ(harness.onlyAnswer(queued[2]), resolved(R"("3")"));
    EXPECT_EQ(device.runs(), (std::vector<std::string>{"holds", "1", "2", "3", "4", "5"}));
    // "holds" cannot answer until open(), which comes after `now` was answered, and the queue
    // follows in the order sent: now, held, then 1 to 5.
    std::vector<std::size_t> expectedOrder = {now, held};
    expectedOrder.insert(expectedOrder.end(), queued.begin(), queued.end());
    EXPECT_EQ(harness.answers.order(), expectedOrder);
    const std::set<std::thread::id> threads = device.threads();
    EXPECT_EQ(threads.size(), 1u) << "one device worker";
    EXPECT_FALSE(threads.contains(std::this_thread::get_id())) << "a device command ran on the dispatching thread";
}

// What the window's close does before the headsets' clean-up: the command running ends, those queued
// are refused at once, and none runs after.
TEST(DeviceWorker, StoppingItRefusesTheQueuedCommandsAndLetsTheRunningOneEnd) {
    HeldDeviceCommands device;
    CommandHarness harness(nullptr, {}, device.table());
    const std::size_t held = harness.dispatch("holds");
    // Without this wait, stop() could find "holds" still queued and refuse it, and the test would
    // check nothing about a running command.
    ASSERT_TRUE(device.waitUntilRunning());
    const std::size_t queued = harness.dispatch("notes", {{"n", "queued"}});

    // stop() blocks until the running command ends, and it is this thread that opens the gate, so
    // calling it here would hold both up until the command's ten seconds ran out.
    std::jthread closing([&harness] { harness.deviceWorker->stop(); });
    // Has to come before open(): the refusal arriving while the gate is shut proves that stop()
    // has begun and that queued calls do not wait for the running one. The text is the one
    // ReplyOnce sends when it is dropped unanswered.
    EXPECT_EQ(harness.onlyAnswer(queued), rejected("Command notes ended without an answer"));
    EXPECT_TRUE(harness.answers.of(held).empty()) << "the running command was cut short";
    device.open();
    closing.join();
    // Reads the log with of(), not onlyAnswer(), because waiting for the answer here would hide a
    // stop() that returned too early.
    EXPECT_EQ(harness.answers.of(held), std::vector<Answer>{resolved("true")})
        << "stop returned before the command ended";

    // A stopped worker takes no more work: the call is answered at once with the same refusal, and
    // the handler never notes a turn.
    EXPECT_EQ(harness.call("notes", {{"n", "late"}}), rejected("Command notes ended without an answer"));
    EXPECT_EQ(device.runs(), std::vector<std::string>{"holds"});
}

class HeldUpdater : public Updater {
public:
    // Keeps a reference to the latch, so the latch must outlive the updater. A latch that starts
    // at 0 makes check() return its fixed outcome at once.
    HeldUpdater(std::latch& release, UpdateCheckOutcome outcome) : release_(release), outcome_(std::move(outcome)) {}
    UpdateCheckOutcome check() override {
        release_.wait();
        return outcome_;
    }

private:
    std::latch& release_;
    UpdateCheckOutcome outcome_;
};

TEST(CheckForUpdates, RunsOnThePoolSoLaterCommandsAreAnsweredFirst) {
    // Declared before the harness, which may still have a check waiting on it while being
    // destroyed.
    std::latch release(1);
    CommandHarness harness(nullptr, [&release] {
        return std::make_unique<HeldUpdater>(release,
                                             UpdateCheckOutcome{UpdateCheckOutcome::Kind::NewerRelease, "1.2.0"});
    });
    ::testing::internal::CaptureStdout();
    // Output is captured before the dispatch, since the check may print its first line at any
    // moment from then on.
    const std::size_t check = harness.dispatch("check_for_updates");
    const std::size_t version = harness.dispatch("get_version");
    EXPECT_EQ(harness.onlyAnswer(version), resolved(R"("1.1.3")"));
    EXPECT_TRUE(harness.answers.of(check).empty()) << "the check is still waiting for its updater";

    release.count_down();
    ASSERT_TRUE(harness.answers.waitForAnswer(check));
    // The answer is null even when a newer release is found; the news appears in the printed text
    // alone.
    EXPECT_EQ(harness.onlyAnswer(check), resolved("null"));
    EXPECT_EQ(harness.answers.order(), (std::vector<std::size_t>{version, check}));
    // Read after the answer has arrived, so the lines must be printed before the command answers.
    EXPECT_EQ(
        ::testing::internal::GetCapturedStdout(),
        "Manual update check triggered...\nUpdater initialized for manual check...\nUpdate found: 1.1.3 -> 1.2.0\n");
}

TEST(CheckForUpdates, AFailedCheckStillResolvesWithNull) {
    // A count of 0 means the updater never blocks; this test is about the outcome, not the order.
    std::latch open(0);
    CommandHarness harness(nullptr, [&open] {
        return std::make_unique<HeldUpdater>(open, UpdateCheckOutcome{UpdateCheckOutcome::Kind::Failed, "refused"});
    });
    ::testing::internal::CaptureStdout();
    const std::size_t check = harness.dispatch("check_for_updates");
    ASSERT_TRUE(harness.answers.waitForAnswer(check));
    // To the page a failed check looks like one that found nothing, and the cause "refused" is
    // missing from the expected output.
    EXPECT_EQ(harness.onlyAnswer(check), resolved("null"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Manual update check triggered...\nUpdater initialized for manual check...\nNo updates available\n");
}

TEST(CheckForUpdates, ABuildWithoutAnUpdateEndpointHasNoUpdaterAndAsksNothing) {
    // The rest depends on this setting, so the test stops here if the build has an endpoint.
    ASSERT_TRUE(kAppConfig.updates.endpoint.empty()) << "tests are built without an update server";
    int manifestUpdatersMade = 0;
    // Counts how often it is asked and makes no real updater, so neither half of the test can
    // reach a network.
    const UpdaterSource manifestUpdater = [&manifestUpdatersMade] {
        ++manifestUpdatersMade;
        return std::unique_ptr<Updater>();
    };
    CommandHarness harness(nullptr, updaterSourceFor(kAppConfig.updates, manifestUpdater));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const std::size_t check = harness.dispatch("check_for_updates");
    ASSERT_TRUE(harness.answers.waitForAnswer(check));
    EXPECT_EQ(harness.onlyAnswer(check), resolved("null"));
    // The missing updater is reported on stderr, and the "Updater initialized" line is absent from
    // stdout, yet the command still resolves.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to initialize updater for manual check\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Manual update check triggered...\n");
    EXPECT_EQ(manifestUpdatersMade, 0);

    UpdateSettings configured = kAppConfig.updates;
    configured.endpoint = "https://updates.invalid/artifacts/ostrelle/release/latest.json";
    // Calls the chosen source directly, without a dispatcher; the null updater it returns is
    // dropped and the count is what matters.
    updaterSourceFor(configured, manifestUpdater)();
    EXPECT_EQ(manifestUpdatersMade, 1) << "a configured build asks its manifest updater";
}

TEST(CheckForUpdates, ADispatcherGoingAwayWaitsForItsRunningChecksToAnswer) {
    std::latch release(1);
    AnswerLog outside;  // outlives the dispatcher
    // The slot is opened in this outer log because the harness's own log is gone by the time the
    // answer is read.
    const std::size_t check = outside.open();
    ::testing::internal::CaptureStdout();
    {
        CommandHarness harness(nullptr, [&release] {
            return std::make_unique<HeldUpdater>(release,
                                                 UpdateCheckOutcome{UpdateCheckOutcome::Kind::NoNewerRelease, ""});
        });
        // Bypasses the harness's dispatch(), which would always record into its own log.
        harness.dispatcher.dispatch("check_for_updates", json::object(), CommandHarness::kCaller,
                                    std::make_unique<RecordingResponder>(outside, check));
        // Declared after the harness, so it is joined first and the latch is open before the
        // dispatcher is torn down; otherwise the pool would wait for a check that could not end.
        std::jthread releaser([&release] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release.count_down();
        });
    }  // the releaser joins, then the dispatcher's pool waits for the check
    ::testing::internal::GetCapturedStdout();
    // No waiting here: once the harness is destroyed the answer must already be in the log.
    EXPECT_EQ(outside.of(check), std::vector<Answer>{resolved("null")});
}

}  // namespace
