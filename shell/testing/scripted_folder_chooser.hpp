#pragma once
// The chooser's stand-in in builds configured for testing: OSTRELLE_TEST_FOLDER_CHOICE holds the
// answers, one line each, taken in turn (the last one again once all are used): a path is chosen as
// it is, "cancel" cancels. Answers arrive later on the GTK thread, as the dialog's would.
#include <memory>
#include <string>
#include <vector>

#include "services/folder_chooser.hpp"

namespace ostrelle::shell {

class ScriptedFolderChooser final : public FolderChooser {
public:
    explicit ScriptedFolderChooser(std::vector<std::string> answers) : answers_(std::move(answers)) {}
    void choose(const ChooserRequest& request, ChoiceHandler done) override;

private:
    std::vector<std::string> answers_;
    std::size_t next_ = 0;
};

// The scripted chooser when OSTRELLE_TEST_FOLDER_CHOICE is set, else null.
std::shared_ptr<FolderChooser> scriptedFolderChooserFromEnvironment();

}  // namespace ostrelle::shell
