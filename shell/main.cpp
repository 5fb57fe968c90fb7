// The ostrelle executable users run: the app with no extensions.
#include "startup/app_main.hpp"

int main(int argc, char** argv) { return ostrelle::shell::runMain(argc, argv, {}); }
