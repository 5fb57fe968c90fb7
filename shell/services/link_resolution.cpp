/*
 * Walks the path with two pieces of state: `resolved`, the link-free part done so far, and
 * `pending`, the components still to be looked at. Each turn takes one component off the front and
 * either appends it or, for a link, puts the components of its target back at the front. Links
 * inside a target therefore go through the same loop and need no recursion.
 */
#include "services/link_resolution.hpp"

#include <deque>
#include <string>
#include <system_error>

#include "commands/command_error.hpp"

namespace ostrelle::shell {
namespace {

constexpr int kMostLinksFollowed = 40;  // as the kernel's own limit

}  // namespace

std::filesystem::path resolveLinks(const std::filesystem::path& path) {
    const std::filesystem::path relative = path.relative_path();
    std::deque<std::filesystem::path> pending(relative.begin(), relative.end());
    std::filesystem::path resolved = path.root_path();
    int followed = 0;
    while (!pending.empty()) {
        std::filesystem::path component = std::move(pending.front());
        pending.pop_front();
        if (component.empty() || component == ".") continue;
        // `resolved` holds no link, so its parent is where ".." really goes.
        if (component == "..") {
            // At the root this changes nothing, because the parent of "/" is "/".
            resolved = resolved.parent_path();
            continue;
        }
        std::filesystem::path candidate = resolved / component;
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(candidate, error))) {
            resolved = std::move(candidate);  // not there (yet) or not a link: taken as it is
            continue;
        }
        // The count runs over the whole path, not per link: 40 links pass and the next one throws,
        // which is what ends a loop.
        if (++followed > kMostLinksFollowed) {
            throw CommandError("Too many symbolic links in " + path.string());
        }
        const std::filesystem::path target = std::filesystem::read_symlink(candidate, error);
        if (error) throw CommandError("Cannot read the symbolic link " + candidate.string() + ": " + error.message());
        // A relative target goes on from the link's own folder, which `resolved` still names. With
        // /a/l pointing to ../b, `resolved` is /a, ".." takes it to / and the result is /b.
        if (target.is_absolute()) resolved = target.root_path();
        const std::filesystem::path targetRelative = target.relative_path();
        pending.insert(pending.begin(), targetRelative.begin(), targetRelative.end());
    }
    return resolved;
}

}  // namespace ostrelle::shell
