#pragma once
// The body of an executable that runs the app: reads its options, makes sure there is a display and
// runs the app with the executable's extensions. Call from main on the main thread.
#include "startup/app_extensions.hpp"

namespace ostrelle::shell {

int runMain(int argc, char** argv, const AppExtensions& extensions);

}  // namespace ostrelle::shell
