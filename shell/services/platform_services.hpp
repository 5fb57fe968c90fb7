#pragma once
// What the platform-service commands work with, made once at start-up and captured by the commands
// when they are registered.
#include <memory>

#include "services/folder_chooser.hpp"
#include "services/link_launcher.hpp"
#include "services/process_control.hpp"
#include "services/service_folders.hpp"

namespace ostrelle::shell {

struct PlatformServices {
    ServiceFolders folders;
    std::shared_ptr<FolderChooser> folderChooser;
    std::shared_ptr<LinkLauncher> linkLauncher;
    std::shared_ptr<ProcessControl> process;
};

}  // namespace ostrelle::shell
