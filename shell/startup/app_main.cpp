/*
 * Turns the command line into options, checks for a display and runs the app, with the exit status
 * as its result. Failures thrown while the app runs end as one line on standard error and status
 * 1.
 */
#include "startup/app_main.hpp"

#include <gtk/gtk.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "startup/app_host.hpp"

namespace ostrelle::shell {

int runMain(int argc, char** argv, const AppExtensions& extensions) {
    AppOptions options;
    CLI::App cli{"Ostrelle: record biosignals from Bluetooth headsets"};
    cli.add_flag("--automation", options.automation, "Let WebKitWebDriver drive the window");
    cli.add_option("--assets", options.pageFolder,
                   "Serve the page from this folder (index.html and its files) instead of the embedded one");
    // Returns from this function on --help or a bad option, so neither needs a display.
    CLI11_PARSE(cli, argc, argv);

    // Unlike gtk_init, this reports a missing display instead of ending the process.
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr,
                     "ostrelle: no display available; start it in a graphical session, or without one as "
                     "xvfb-run -a %s\n",
                     argv[0]);
        return 1;
    }
    try {
        return runApp(options, extensions);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrelle: %s\n", error.what());
        return 1;
    }
}

}  // namespace ostrelle::shell
