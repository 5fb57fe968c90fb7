#pragma once
// The file-system scope applied to one path: the path's symbolic links are followed, and what it
// really names must match an allowed entry of the scope and no denied one, with the folder variables
// ($APPDATA, $DESKTOP) standing for the folders as they really are (their own links followed too).
// A path holding ".." is refused outright: the page never needs one.
#include <filesystem>
#include <span>
#include <string_view>

#include "services/permission_table.hpp"
#include "services/service_folders.hpp"

namespace ostrelle::shell {

class PathScope {
public:
    // Throws std::logic_error for an entry that starts with no known folder variable.
    PathScope(const ServiceScope& scope, ServiceFolders folders);

    // The path with its links followed, when the scope allows it; otherwise throws CommandError saying
    // why. `path` must be absolute.
    std::filesystem::path admit(const std::filesystem::path& path) const;

private:
    // An entry split into its folder variable and the pattern after it ("" or "/...").
    struct Entry {
        std::filesystem::path ServiceFolders::*folder;
        std::string_view rest;
    };
    static Entry splitEntry(std::string_view entry);
    bool matchesAny(std::span<const std::string_view> entries, const std::filesystem::path& real) const;

    const ServiceScope& scope_;
    ServiceFolders folders_;
};

}  // namespace ostrelle::shell
