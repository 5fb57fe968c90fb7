#pragma once
// The file and folder chooser the page opens. It answers later, when the user has chosen or cancelled:
// the runtime's chooser is a native dialog over window "main", test builds can script the answer.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrelle::shell {

struct ChooserRequest {
    bool folders = true;    // choose folders, or else files to open
    bool multiple = false;  // more than one may be chosen
    std::optional<std::string> startFolder;
    std::optional<std::string> title;
};

// The chosen paths; none when the user cancelled.
using ChoiceHandler = std::function<void(std::vector<std::string> chosen)>;

class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // Called on the GTK thread; `done` runs there later, at most once (never, when the chooser goes
    // first). Throws CommandError when the chooser cannot be opened.
    virtual void choose(const ChooserRequest& request, ChoiceHandler done) = 0;
};

}  // namespace ostrelle::shell
