#pragma once
// What ostrelle-test adds to the app: the test commands (test_commands.hpp), the scripted folder
// chooser when OSTRELLE_TEST_FOLDER_CHOICE is set (scripted_folder_chooser.hpp), the callbacks raised
// before the page loads and the first-frame report when asked (OSTRELLE_TEST_CALLBACKS_AT_START,
// OSTRELLE_REPORT_FIRST_FRAME), and the update server from the environment (update_server_override.hpp).
#include "startup/app_extensions.hpp"

namespace ostrelle::shell {

AppExtensions testExtensions();

}  // namespace ostrelle::shell
