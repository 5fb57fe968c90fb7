// ostrelle-asset-packer: turns a folder of page files into the C++ source of an embedded-asset table.
#include <sodium.h>
#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "packer/page_files.hpp"
#include "packer/table_source.hpp"

namespace {

// Writes the file only when its text changes, so an unchanged table is not compiled again.
void writeIfChanged(const std::filesystem::path& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream old;
        if (in && old << in.rdbuf() && old.view() == text) return;
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

// Only building the option table, outside the try, can throw; a fault there should end the program at once.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
    CLI::App app{"Packs a folder of page files into an embedded-asset table (C++ source and header)."};
    std::filesystem::path folder;
    std::filesystem::path source;
    std::filesystem::path header;
    std::string name;
    std::string headerInclude;
    app.add_option("folder", folder, "the built page")->required()->check(CLI::ExistingDirectory);
    app.add_option("--name", name, "C++ name of the table in ostrelle::shell::embedded")->required();
    app.add_option("--source", source, "the .cpp file to write")->required();
    app.add_option("--header", header, "the .hpp file to write")->required();
    app.add_option("--header-include", headerInclude, "how the source includes the header")->required();
    CLI11_PARSE(app, argc, argv);

    try {
        if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
        const auto sources = ostrelle::shell::packer::generateTableSources(
            ostrelle::shell::packer::readPageFiles(folder), name, headerInclude);
        writeIfChanged(header, sources.header);
        writeIfChanged(source, sources.source);
    } catch (const std::exception& error) {
        std::cerr << "ostrelle-asset-packer: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
