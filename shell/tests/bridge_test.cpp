// The bridge without a window: commands answer every call exactly once, and events reach the page
// in the order raised, held until the page is ready.
#include <gtest/gtest.h>

#include <thread>

#include "bridge/app_commands.hpp"
#include "bridge/command_table.hpp"
#include "bridge/event_outbox.hpp"
#include "bridge/js_text.hpp"

namespace ostrelle::shell {
namespace {

struct Answer {
    int count = 0;
    bool resolved = false;
    std::string text;
};

class RecordingReply final : public ReplySink {
public:
    explicit RecordingReply(Answer& answer) : answer_(answer) {}
    void resolve(const std::string& resultJson) override { record(true, resultJson); }
    void reject(const std::string& errorText) override { record(false, errorText); }

private:
    void record(bool resolved, const std::string& text) {
        ++answer_.count;
        answer_.resolved = resolved;
        answer_.text = text;
    }
    Answer& answer_;
};

class CommandTableTest : public ::testing::Test {
protected:
    CommandTableTest() {
        addAppCommands(table_);
        table_.add("echo", [](const nlohmann::json& args) { return args; });
        table_.add("refuse", [](const nlohmann::json&) -> nlohmann::json { throw CommandError("No, thanks"); });
        table_.add("crash", [](const nlohmann::json&) -> nlohmann::json { throw std::out_of_range("index 7"); });
        table_.add("crash_oddly", [](const nlohmann::json&) -> nlohmann::json { throw 42; });
        table_.add("nothing", [](const nlohmann::json&) { return nlohmann::json(); });
    }
    Answer call(std::string_view request) {
        Answer answer;
        table_.dispatch(request, std::make_unique<RecordingReply>(answer));
        return answer;
    }
    CommandTable table_;
};

TEST_F(CommandTableTest, EveryRequestIsAnsweredExactlyOnce) {
    struct Case {
        const char* request;
        bool resolved;
        const char* text;
    };
    const Case cases[] = {
        {R"({"cmd":"get_version","args":{}})", true, R"("1.1.3")"},
        {R"({"cmd":"get_version"})", true, R"("1.1.3")"},
        {R"({"cmd":"nothing","args":{}})", true, "null"},
        {R"({"cmd":"echo","args":{"b":"é\u2028","a":[1,2]}})", true, R"({"a":[1,2],"b":"\u00e9\u2028"})"},
        {R"({"cmd":"greet","args":{"name":"Ada"}})", true,
         R"("Hello, Ada! You've been greeted from the native side of Ostrelle.")"},
        {R"({"cmd":"greet","args":{}})", false,
         "invalid args `name` for command `greet`: command greet missing required key name"},
        {R"({"cmd":"greet","args":{"name":3}})", false,
         "invalid args `name` for command `greet`: type must be string, but is number"},
        {R"({"cmd":"get_bluetooth_permission_status","args":{}})", false,
         "Command get_bluetooth_permission_status not found"},
        {R"({"cmd":"refuse","args":{}})", false, "No, thanks"},
        {R"({"cmd":"crash","args":{}})", false, "Command crash failed: index 7"},
        {R"({"cmd":"crash_oddly","args":{}})", false, "Command crash_oddly failed"},
        {R"({"cmd":"echo","args":[1]})", false, "Malformed request: the args of echo are not an object"},
        {R"({"args":{}})", false, R"(Malformed request: expected {"cmd": <name>, "args": <object>})"},
        {R"({"cmd":7})", false, R"(Malformed request: expected {"cmd": <name>, "args": <object>})"},
        {"not json", false, R"(Malformed request: expected {"cmd": <name>, "args": <object>})"},
    };
    for (const auto& c : cases) {
        const Answer answer = call(c.request);
        EXPECT_EQ(answer.count, 1) << c.request;
        EXPECT_EQ(answer.resolved, c.resolved) << c.request;
        EXPECT_EQ(answer.text, c.text) << c.request;
    }
}

TEST_F(CommandTableTest, ANameRegisteredTwiceIsRefused) {
    EXPECT_THROW(table_.add("get_version", [](const nlohmann::json&) { return nlohmann::json(); }), std::logic_error);
}

TEST(CommandReply, AnswersOnceAndRejectsWhenDroppedUnanswered) {
    Answer dropped;
    { CommandReply reply("slow", std::make_unique<RecordingReply>(dropped)); }
    EXPECT_EQ(dropped.count, 1);
    EXPECT_FALSE(dropped.resolved);
    EXPECT_EQ(dropped.text, "No reply from command slow");

    Answer twice;
    {
        CommandReply reply("quick", std::make_unique<RecordingReply>(twice));
        reply.resolve("1");
        reply.reject("too late");
        reply.resolve("2");
    }
    EXPECT_EQ(twice.count, 1);
    EXPECT_EQ(twice.text, "1");
}

TEST(JsText, EventScriptsAreAsciiWithTheEventAndItsPayload) {
    const auto payload = jsonText(nlohmann::json{{"text", "a\u2028b 😀 é"}, {"bad", std::string("x\xff")}});
    const auto script = eventScript("notifications", payload);
    EXPECT_EQ(script,
              R"(window.__ostrelleBridge.receive({"event":"notifications","payload":)"
              R"({"bad":"x\ufffd","text":"a\u2028b \ud83d\ude00 \u00e9"}});)");
    for (const char c : script) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

// The outbox with a fake GTK thread: scheduled drains run when the test says so.
class EventOutboxTest : public ::testing::Test {
protected:
    EventOutboxTest(std::size_t holdLimit = EventOutbox::kHoldLimit)
        : outbox_([this](const std::string& script) { delivered_.push_back(payloadOf(script)); },
                  [this] { ++drainsScheduled_; }, holdLimit) {}

    static std::string payloadOf(const std::string& script) {
        const auto start = script.find("\"payload\":") + 10;
        return script.substr(start, script.size() - start - 3);
    }
    void postNumbers(int from, int to) {
        for (int n = from; n <= to; ++n) outbox_.post("e", std::to_string(n));
    }
    std::vector<std::string> numbers(int from, int to) {
        std::vector<std::string> expected;
        for (int n = from; n <= to; ++n) expected.push_back(std::to_string(n));
        return expected;
    }
    void loadPage() {
        outbox_.pageLoading();
        outbox_.pageCommitted();
    }

    std::vector<std::string> delivered_;
    int drainsScheduled_ = 0;
    EventOutbox outbox_;
};

TEST_F(EventOutboxTest, HeldUntilReadyThenDeliveredInOrderThenAtOnce) {
    loadPage();
    postNumbers(1, 3);
    EXPECT_EQ(drainsScheduled_, 1) << "one drain for a burst of posts";
    outbox_.drain();
    EXPECT_TRUE(delivered_.empty());
    postNumbers(4, 5);  // not drained yet when the page says it is ready
    outbox_.pageReady();
    EXPECT_EQ(delivered_, numbers(1, 5));

    postNumbers(6, 6);
    outbox_.drain();
    EXPECT_EQ(delivered_, numbers(1, 6));
}

TEST_F(EventOutboxTest, ANewPageIsHeldForAgainAndAReadyCallFromTheOldPageIsIgnored) {
    loadPage();
    outbox_.pageReady();
    outbox_.pageLoading();
    postNumbers(1, 2);
    outbox_.pageReady();  // the old page, before the new one committed
    outbox_.drain();
    EXPECT_TRUE(delivered_.empty());
    outbox_.pageCommitted();
    outbox_.pageReady();
    EXPECT_EQ(delivered_, numbers(1, 2));
}

TEST_F(EventOutboxTest, PostsFromManyThreadsKeepEachThreadsOrder) {
    loadPage();
    outbox_.pageReady();
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int n = 0; n < kEach; ++n) outbox_.post("e", std::to_string(t * kEach + n));
        });
    }
    for (int round = 0; round < 50; ++round) outbox_.drain();  // drains racing the posts
    for (auto& thread : threads) thread.join();
    outbox_.drain();
    ASSERT_EQ(delivered_.size(), std::size_t{kThreads * kEach});
    std::vector<int> last(kThreads, -1);
    for (const auto& text : delivered_) {
        const int value = std::stoi(text);
        const auto thread = static_cast<std::size_t>(value / kEach);
        EXPECT_GT(value % kEach, last[thread]);
        last[thread] = value % kEach;
    }
}

class SmallOutboxTest : public EventOutboxTest {
protected:
    SmallOutboxTest() : EventOutboxTest(3) {}
};

TEST_F(SmallOutboxTest, BeyondTheLimitTheOldestHeldEventsAreDropped) {
    loadPage();
    postNumbers(1, 5);
    outbox_.drain();
    outbox_.pageReady();
    EXPECT_EQ(delivered_, numbers(3, 5));
}

}  // namespace
}  // namespace ostrelle::shell
