/*
 * Stands in for the folder dialog with answers split from an environment variable, each request
 * taking the next one and reporting it through the UI thread's queue.
 */
#include "testing/scripted_folder_chooser.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "runtime/ui_thread.hpp"

namespace ostrelle::shell {

void ScriptedFolderChooser::choose(const ChooserRequest&, ChoiceHandler done) {
    // With two answers, successive calls read indices 0, 1, 1 and so on. The empty list is tested
    // first because size() - 1 would wrap around.
    const std::string answer = answers_.empty() ? "cancel" : answers_[std::min(next_++, answers_.size() - 1)];
    std::vector<std::string> chosen;
    if (answer != "cancel") chosen.push_back(answer);
    postToUiThread([done = std::move(done), chosen = std::move(chosen)] { done(chosen); });
}

std::shared_ptr<FolderChooser> scriptedFolderChooserFromEnvironment() {
    const char* script = std::getenv("OSTRELLE_TEST_FOLDER_CHOICE");
    if (script == nullptr) return nullptr;
    std::vector<std::string> answers;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) answers.push_back(line);
    return std::make_shared<ScriptedFolderChooser>(std::move(answers));
}

}  // namespace ostrelle::shell
