// The chooser and the opener: calls answered later, when the user or the system has done its part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_harness.hpp"

namespace ostrelle::shell::testing {
namespace {

using nlohmann::json;

const json kFolderChoice = {{"directory", true}, {"multiple", false}, {"defaultPath", "/home/ada/Desktop"}};

class LaterServices : public ::testing::Test {
protected:
    ServiceHarness services;
    AnswerLog& answers = services.harness.answers;
};

TEST_F(LaterServices, TheChooserCallIsAnsweredWhenTheUserHasChosenOrCancelled) {
    const std::size_t chosen = services.dispatch("dialog|open", kFolderChoice);
    const std::size_t cancelled = services.dispatch("dialog|open", {{"directory", true}, {"multiple", false}});
    ASSERT_EQ(services.chooser->pending.size(), 2u);
    EXPECT_TRUE(answers.of(chosen).empty()) << "no answer before the user has chosen";
    const ChooserRequest& request = services.chooser->requests.front();
    EXPECT_TRUE(request.folders);
    EXPECT_FALSE(request.multiple);
    EXPECT_EQ(request.startFolder, "/home/ada/Desktop");
    EXPECT_EQ(services.chooser->requests.back().startFolder, std::nullopt);

    services.chooser->pending[1]({});
    services.chooser->pending[0]({"/home/ada/Recordings"});
    EXPECT_EQ(answers.of(chosen), std::vector<Answer>{resolved("\"/home/ada/Recordings\"")});
    EXPECT_EQ(answers.of(cancelled), std::vector<Answer>{resolved("null")});
    EXPECT_EQ(answers.order(), (std::vector<std::size_t>{cancelled, chosen}));
}

TEST_F(LaterServices, SeveralChosenPathsAreAListWhenSeveralWereAskedFor) {
    const std::size_t call = services.dispatch("dialog|open", {{"directory", false}, {"multiple", true}});
    services.chooser->pending.front()({"/a", "/b"});
    EXPECT_EQ(answers.of(call), std::vector<Answer>{resolved(R"(["/a","/b"])")});
}

TEST_F(LaterServices, AChooserThatCannotOpenOrGoesUnansweredRejectsTheCall) {
    services.chooser->openFailure = "A file chooser is open already";
    EXPECT_EQ(services.call("dialog|open", kFolderChoice), rejected("A file chooser is open already"));
    services.chooser->openFailure.clear();

    const std::size_t dropped = services.dispatch("dialog|open", kFolderChoice);
    services.chooser->pending.clear();  // the chooser went away without answering
    EXPECT_EQ(answers.of(dropped), std::vector<Answer>{rejected("Command dialog|open ended without an answer")});
}

TEST_F(LaterServices, ARefusedOrMalformedChooserCallNeverOpensIt) {
    EXPECT_EQ(services.call("dialog|open", kFolderChoice, {"main", "https://example.com"}),
              rejected("Refused: dialog|open is not granted to pages from https://example.com"));
    EXPECT_EQ(services.call("dialog|open", {{"directory", true}}),
              rejected("invalid args `multiple` for command `dialog|open`: command dialog|open missing required key "
                       "multiple"));
    EXPECT_TRUE(services.chooser->requests.empty());
}

TEST_F(LaterServices, LinksInTheOpenersScopeAreLaunchedAndAnsweredWhenTheLaunchHasEnded) {
    const std::size_t opened = services.dispatch("opener|open_url", {{"url", "https://example.com/help"}});
    const std::size_t failed = services.dispatch("opener|open_url", {{"url", "mailto:lab@example.com"}});
    EXPECT_EQ(services.launcher->launched,
              (std::vector<std::string>{"https://example.com/help", "mailto:lab@example.com"}));
    EXPECT_TRUE(answers.of(opened).empty());
    services.launcher->pending[0](std::nullopt);
    services.launcher->pending[1]("no mail program");
    EXPECT_EQ(answers.of(opened), std::vector<Answer>{resolved("null")});
    EXPECT_EQ(answers.of(failed),
              std::vector<Answer>{rejected("Failed to open mailto:lab@example.com: no mail program")});
}

TEST_F(LaterServices, LinksOutsideTheScopeOrFromAnotherPageAreNeverLaunched) {
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"url", "file:///etc/passwd"}}, "Refused: the link \"file:///etc/passwd\" is outside the opener's scope"},
        {{{"url", "javascript:alert(1)"}}, "Refused: the link \"javascript:alert(1)\" is outside the opener's scope"},
        {{{"url", "/usr/bin/xterm"}}, "Refused: the link \"/usr/bin/xterm\" is outside the opener's scope"},
    };
    for (const auto& [args, error] : cases) EXPECT_EQ(services.call("opener|open_url", args), rejected(error));
    EXPECT_EQ(services.call("opener|open_url", {{"url", "https://example.com"}}, {"main", "https://example.com"}),
              rejected("Refused: opener|open_url is not granted to pages from https://example.com"));
    EXPECT_EQ(services.call("opener|reveal_item_in_folder", {{"path", "/tmp"}}),
              rejected("opener|reveal_item_in_folder is not provided by Ostrelle on Linux"));
    EXPECT_TRUE(services.launcher->launched.empty());
}

}  // namespace
}  // namespace ostrelle::shell::testing
