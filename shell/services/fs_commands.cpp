// fs|read_text_file, fs|write_text_file, fs|mkdir and fs|exists: whole text files and folders in the
// application data folder and on the desktop. Every path is first admitted by the file-system scope,
// and the operation then works on the path with its links followed, so it touches exactly what was
// admitted. They run on the pool: a slow disk never holds up the window.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "commands/command_error.hpp"
#include "commands/sdk_text.hpp"
#include "files/settings_file.hpp"
#include "services/path_scope.hpp"
#include "services/permission_table.hpp"
#include "services/service_arguments.hpp"
#include "services/service_commands.hpp"

namespace ostrelle::shell {
namespace {

// {path, baseDir?}: a path relative to the base folder ("AppData" or "Desktop"), or an absolute path
// when there is no baseDir; admitted by the scope and with its links followed.
std::filesystem::path admittedPath(const CommandInvocation& call, const PlatformServices& services) {
    const std::filesystem::path requested = toCText(call.args.text("path"));
    const std::optional<std::string> baseDir = call.args.optionalText("baseDir");
    std::filesystem::path path = requested;
    if (baseDir) {
        if (requested.is_absolute()) {
            throw CommandError("The path " + requested.string() +
                               " is absolute: a path with a baseDir is relative to it");
        }
        path = baseFolder(services.folders, *baseDir) / requested;
    } else if (!requested.is_absolute()) {
        throw CommandError("The path " + requested.string() + " is relative: give a baseDir or an absolute path");
    }
    return PathScope(fileSystemScope(), services.folders).admit(path);
}

std::string systemError(int code) { return std::strerror(code); }

std::string readWholeFile(const std::filesystem::path& path) {
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw CommandError("Failed to read " + path.string() + ": " + systemError(errno));
    std::string content;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content.append(buffer, got);
    if (std::ferror(file.get())) throw CommandError("Failed to read " + path.string() + ": " + systemError(errno));
    return content;
}

}  // namespace

void addFileSystemCommands(CommandTable& table, std::shared_ptr<const PlatformServices> services) {
    // {path, baseDir?} -> the file's text; bytes that are not UTF-8 arrive as U+FFFD
    addServiceCommand(
        table, "fs|read_text_file",
        [services](const CommandInvocation& call) -> nlohmann::ordered_json {
            return readWholeFile(admittedPath(call, *services));
        },
        CommandThread::Pool);
    // {path, contents, baseDir?} -> null; the file is replaced whole through a temporary file, so it
    // holds either the old text or the new one
    addServiceCommand(
        table, "fs|write_text_file",
        [services](const CommandInvocation& call) -> nlohmann::ordered_json {
            const std::filesystem::path path = admittedPath(call, *services);
            const std::string contents = call.args.text("contents");
            std::error_code error;
            if (!replaceFileContent(path.string(), contents, error)) {
                throw CommandError("Failed to write " + path.string() + ": " + error.message());
            }
            return nullptr;
        },
        CommandThread::Pool);
    // {path, recursive, baseDir?} -> null; recursive makes the missing parents too and takes an
    // existing folder as done
    addServiceCommand(
        table, "fs|mkdir",
        [services](const CommandInvocation& call) -> nlohmann::ordered_json {
            const std::filesystem::path path = admittedPath(call, *services);
            const bool recursive = flagArgument(call.args, "fs|mkdir", "recursive");
            std::error_code error;
            const bool made = recursive ? std::filesystem::create_directories(path, error)
                                        : std::filesystem::create_directory(path, error);
            if (error) throw CommandError("Failed to create the folder " + path.string() + ": " + error.message());
            if (!made && !recursive) {
                throw CommandError("Failed to create the folder " + path.string() + ": it exists already");
            }
            if (!std::filesystem::is_directory(path, error)) {
                throw CommandError("Failed to create the folder " + path.string() + ": a file is in the way");
            }
            return nullptr;
        },
        CommandThread::Pool);
    // {path, baseDir?} -> true when something is there
    addServiceCommand(
        table, "fs|exists",
        [services](const CommandInvocation& call) -> nlohmann::ordered_json {
            const std::filesystem::path path = admittedPath(call, *services);
            std::error_code error;
            const bool there = std::filesystem::exists(path, error);
            if (error) throw CommandError("Failed to look for " + path.string() + ": " + error.message());
            return there;
        },
        CommandThread::Pool);
}

}  // namespace ostrelle::shell
