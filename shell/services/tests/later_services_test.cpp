// The chooser and the opener: calls answered later, when the user or the system has done its part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_harness.hpp"

namespace ostrelle::shell::testing {
namespace {

using nlohmann::json;

// A complete, valid request that several tests share. Of its keys, defaultPath may be left out,
// while a missing multiple is an error.
const json kFolderChoice = {{"directory", true}, {"multiple", false}, {"defaultPath", "/home/ada/Desktop"}};

class LaterServices : public ::testing::Test {
protected:
    ServiceHarness services_;
    // Refers into services_ and so must be declared after it, since members are initialised in the
    // order of their declaration.
    AnswerLog& answers_ = services_.harness.answers;
};

TEST_F(LaterServices, TheChooserCallIsAnsweredWhenTheUserHasChosenOrCancelled) {
    const std::size_t chosen = services_.dispatch("dialog|open", kFolderChoice);
    // Opened while the first call is still waiting, and without a defaultPath, so the chooser must
    // be told of no start folder instead of an empty one.
    const std::size_t cancelled = services_.dispatch("dialog|open", {{"directory", true}, {"multiple", false}});
    ASSERT_EQ(services_.chooser->pending.size(), 2u);
    EXPECT_TRUE(answers_.of(chosen).empty()) << "no answer before the user has chosen";
    const ChooserRequest& request = services_.chooser->requests.front();
    EXPECT_TRUE(request.folders);
    EXPECT_FALSE(request.multiple);
    EXPECT_EQ(request.startFolder, "/home/ada/Desktop");
    EXPECT_EQ(services_.chooser->requests.back().startFolder, std::nullopt);

    // Answered in reverse order, the second call first, to show that each answer finds its own
    // call. An empty list stands for a cancelled chooser and becomes null.
    services_.chooser->pending[1]({});
    services_.chooser->pending[0]({"/home/ada/Recordings"});
    // With multiple set to false the one path is answered as a bare string, not as a list of one.
    EXPECT_EQ(answers_.of(chosen), std::vector<Answer>{resolved("\"/home/ada/Recordings\"")});
    EXPECT_EQ(answers_.of(cancelled), std::vector<Answer>{resolved("null")});
    EXPECT_EQ(answers_.order(), (std::vector<std::size_t>{cancelled, chosen}));
}

TEST_F(LaterServices, SeveralChosenPathsAreAListWhenSeveralWereAskedFor) {
    const std::size_t call = services_.dispatch("dialog|open", {{"directory", false}, {"multiple", true}});
    // The same callback with two paths; since multiple was true, the page gets them as a JSON
    // array in the order chosen.
    services_.chooser->pending.front()({"/a", "/b"});
    EXPECT_EQ(answers_.of(call), std::vector<Answer>{resolved(R"(["/a","/b"])")});
}

TEST_F(LaterServices, AChooserThatCannotOpenOrGoesUnansweredRejectsTheCall) {
    // Makes the chooser fail at once, so the call is rejected without waiting for a user. It has
    // to be cleared again below, or the next call would fail in the same way.
    services_.chooser->openFailure = "A file chooser is open already";
    EXPECT_EQ(services_.call("dialog|open", kFolderChoice), rejected("A file chooser is open already"));
    services_.chooser->openFailure.clear();

    const std::size_t dropped = services_.dispatch("dialog|open", kFolderChoice);
    // Destroying the callbacks also destroys the reply they hold, and a reply that goes unused
    // rejects its call. Without that the page would wait for ever.
    services_.chooser->pending.clear();  // the chooser went away without answering
    EXPECT_EQ(answers_.of(dropped), std::vector<Answer>{rejected("Command dialog|open ended without an answer")});
}

TEST_F(LaterServices, ARefusedOrMalformedChooserCallNeverOpensIt) {
    EXPECT_EQ(services_.call("dialog|open", kFolderChoice, {"main", "https://example.com"}),
              rejected("Refused: dialog|open is not granted to pages from https://example.com"));
    EXPECT_EQ(services_.call("dialog|open", {{"directory", true}}),
              rejected("invalid args `multiple` for command `dialog|open`: command dialog|open missing required key "
                       "multiple"));
    // Covers both calls above: the permission decision and the argument check come before any
    // request to the chooser.
    EXPECT_TRUE(services_.chooser->requests.empty());
}

TEST_F(LaterServices, LinksInTheOpenersScopeAreLaunchedAndAnsweredWhenTheLaunchHasEnded) {
    const std::size_t opened = services_.dispatch("opener|open_url", {{"url", "https://example.com/help"}});
    const std::size_t failed = services_.dispatch("opener|open_url", {{"url", "mailto:lab@example.com"}});
    // Both launches start at once, in call order, while neither call has been answered yet.
    EXPECT_EQ(services_.launcher->launched,
              (std::vector<std::string>{"https://example.com/help", "mailto:lab@example.com"}));
    EXPECT_TRUE(answers_.of(opened).empty());
    // No value means that the launch succeeded; a text is the reason it failed, which the answer
    // puts after the link.
    services_.launcher->pending[0](std::nullopt);
    services_.launcher->pending[1]("no mail program");
    EXPECT_EQ(answers_.of(opened), std::vector<Answer>{resolved("null")});
    EXPECT_EQ(answers_.of(failed),
              std::vector<Answer>{rejected("Failed to open mailto:lab@example.com: no mail program")});
}

TEST_F(LaterServices, LinksOutsideTheScopeOrFromAnotherPageAreNeverLaunched) {
    // Two schemes that are not in the scope, and a bare path that has no scheme at all.
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"url", "file:///etc/passwd"}}, "Refused: the link \"file:///etc/passwd\" is outside the opener's scope"},
        {{{"url", "javascript:alert(1)"}}, "Refused: the link \"javascript:alert(1)\" is outside the opener's scope"},
        {{{"url", "/usr/bin/xterm"}}, "Refused: the link \"/usr/bin/xterm\" is outside the opener's scope"},
    };
    for (const auto& [args, error] : cases) EXPECT_EQ(services_.call("opener|open_url", args), rejected(error));
    // The link itself would be allowed; only the origin of the calling page is wrong.
    EXPECT_EQ(services_.call("opener|open_url", {{"url", "https://example.com"}}, {"main", "https://example.com"}),
              rejected("Refused: opener|open_url is not granted to pages from https://example.com"));
    EXPECT_EQ(services_.call("opener|reveal_item_in_folder", {{"path", "/tmp"}}),
              rejected("opener|reveal_item_in_folder is not provided by Ostrelle on Linux"));
    // Checked once at the end, for every call in this test.
    EXPECT_TRUE(services_.launcher->launched.empty());
}

}  // namespace
}  // namespace ostrelle::shell::testing
