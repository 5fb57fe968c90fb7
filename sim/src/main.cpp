// ostrelle-headset-sim: serves simulated headsets over AF_UNIX sockets until SIGINT or SIGTERM.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "ostrelle_sim/simulator.hpp"

namespace {

void printListening(const ostrelle::sim::Simulator& simulator, const ostrelle::sim::SimulatorConfig& config) {
    std::cout << "OSTRELLE_SIM_DIR=" << simulator.socketFolder() << '\n';
    for (const auto& headset : config.headsets) {
        std::cout << ostrelle::sim::familyName(headset.family) << ' ' << ostrelle::sim::formatAddress(headset.address)
                  << " \"" << headset.name << '"';
        if (headset.rfcomm) {
            // Only this family gets its command channel printed as well; for the others the data
            // channel is the whole RFCOMM entry.
            if (headset.family == ostrelle::sim::Family::Strova)
                std::cout << " rfcomm-command=" << headset.commandChannel;
            std::cout << " rfcomm-data=" << headset.effectiveDataChannel();
        }
        if (headset.ble) std::cout << " ble";
        std::cout << '\n';
    }
    // Standard output is buffered when it goes to a pipe, and main() then blocks until a signal:
    // without the flush a program waiting for these lines would not see them.
    std::cout << std::flush;
}

}  // namespace

// Only building the option table, outside the try, can throw; a fault there should end the program at once.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
    CLI::App app{"Simulated Ostrelle headsets over AF_UNIX sockets"};
    std::string configPath;
    std::string folder;
    bool printDefault = false;
    app.add_option("-c,--config", configPath,
                   "JSON description of the headsets (default: one of each family, the main model in dual mode)");
    app.add_option("-d,--socket-dir", folder,
                   "folder for the sockets (default: a new temporary folder, removed at exit)");
    app.add_flag("--print-default", printDefault, "print the default description and exit");
    // Returns from main() by itself after --help or a bad option, with the exit code CLI11
    // chooses.
    CLI11_PARSE(app, argc, argv);

    try {
        ostrelle::sim::SimulatorConfig config = ostrelle::sim::defaultSimulatorConfig();
        // Comes before the description file is read, so --print-default shows the built-in
        // headsets even when --config is given.
        if (printDefault) {
            nlohmann::json headsets = nlohmann::json::array();
            for (const auto& headset : config.headsets) {
                nlohmann::json entry = ostrelle::sim::describeHeadset(headset);
                // The name goes out as readable text in place of its byte form.
                entry.erase("name_bytes");
                entry["name"] = headset.name;
                headsets.push_back(std::move(entry));
            }
            std::cout << nlohmann::json{{"headsets", headsets}}.dump(2) << '\n';
            return 0;
        }
        if (!configPath.empty()) {
            std::ifstream in(configPath);
            if (!in) throw std::runtime_error("cannot read " + configPath);
            config = ostrelle::sim::parseSimulatorConfig(nlohmann::json::parse(in));
        }
        // Remembered now, because `folder` is filled in on the next line and no longer tells the
        // two cases apart. Only a folder made here is deleted at exit; one named by the user
        // stays.
        const bool temporary = folder.empty();
        if (temporary) folder = ostrelle::sim::makeTemporarySocketFolder();
        std::filesystem::create_directories(folder);

        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts, so every thread inherits it

        ostrelle::sim::Simulator simulator(config, folder);
        simulator.start();
        printListening(simulator, config);
        int received = 0;
        // The main thread waits here while the simulator serves. The signals must be blocked for
        // this, as otherwise their default action would end the process before stop() and the
        // removal of the folder.
        sigwait(&signals, &received);
        simulator.stop();
        // Removed after stop(), so the folder does not vanish under a running simulator.
        if (temporary) std::filesystem::remove_all(folder);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "ostrelle-headset-sim: " << e.what() << '\n';
        return 1;
    }
}
