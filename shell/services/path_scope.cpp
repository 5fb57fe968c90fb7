/*
 * Admits a path by resolving its links and comparing the result, component by component, with the
 * scope's entries. Each entry is split into a folder variable and a rest, then turned into a list
 * of pattern parts: the resolved folder as literal names, followed by the rest with its wildcards.
 * The constructor runs the same split over the entries, so a malformed one shows up at
 * construction and not at the first request.
 */
#include "services/path_scope.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/command_error.hpp"
#include "services/link_resolution.hpp"

namespace ostrelle::shell {
namespace {

// One component of an entry: a literal name, "*" (one component) or "**" (any number).
struct PatternPart {
    enum class Kind { Literal, One, Any };
    Kind kind;
    // Stays empty for One and Any.
    std::string name;
};

// Folder names become literals without a look at their text, so a real folder called "*" matches
// only itself. An absolute path yields "/" as its first component, here as in componentsOf, so
// both lists start alike.
std::vector<PatternPart> literalParts(const std::filesystem::path& folder) {
    std::vector<PatternPart> parts;
    for (const auto& component : folder) parts.push_back({PatternPart::Kind::Literal, component.string()});
    return parts;
}

std::vector<std::string> componentsOf(const std::filesystem::path& path) {
    std::vector<std::string> components;
    for (const auto& component : path) components.push_back(component.string());
    return components;
}

// Matches the whole list, not a prefix: when the pattern runs out, the components must have run
// out too.
bool matches(std::span<const PatternPart> pattern, std::span<const std::string> components) {
    if (pattern.empty()) return components.empty();
    const PatternPart& first = pattern.front();
    switch (first.kind) {
        case PatternPart::Kind::Literal:
            return !components.empty() && components.front() == first.name &&
                   matches(pattern.subspan(1), components.subspan(1));
        case PatternPart::Kind::One: return !components.empty() && matches(pattern.subspan(1), components.subspan(1));
        case PatternPart::Kind::Any:
            for (std::size_t skipped = 0; skipped <= components.size(); ++skipped) {
                if (matches(pattern.subspan(1), components.subspan(skipped))) return true;
            }
            return false;
    }
    return false;
}

}  // namespace

// `scope` is kept by reference and must outlive this object; the folders are held by value.
PathScope::PathScope(const ServiceScope& scope, ServiceFolders folders) : scope_(scope), folders_(std::move(folders)) {
    for (const auto& entries : {scope.allowed, scope.denied}) {
        for (std::string_view entry : entries) splitEntry(entry);  // throws for a malformed one
    }
}

std::filesystem::path PathScope::admit(const std::filesystem::path& path) const {
    // Must come before resolveLinks, which would work the ".." away. Only a whole component
    // counts: "a..b" passes.
    if (std::ranges::any_of(path, [](const std::filesystem::path& component) { return component == ".."; })) {
        throw CommandError("Refused: the path " + path.string() + " holds \"..\"");
    }
    const std::filesystem::path real = resolveLinks(path);
    // Both lists are compared with the resolved path, so a link inside an allowed folder gives no
    // access to a target outside it.
    if (!matchesAny(scope_.allowed, real) || matchesAny(scope_.denied, real)) {
        if (real != path.lexically_normal()) {
            throw CommandError("Refused: the path " + path.string() + " leads through a symbolic link to " +
                               real.string() + ", outside the page's file-system scope");
        }
        throw CommandError("Refused: the path " + path.string() + " is outside the page's file-system scope");
    }
    // Work on this result rather than on `path`: it is the path that the entries were compared
    // with.
    return real;
}

PathScope::Entry PathScope::splitEntry(std::string_view entry) {
    for (const auto& [variable, folder] :
         {std::pair{"$APPDATA", &ServiceFolders::appData}, std::pair{"$DESKTOP", &ServiceFolders::desktop}}) {
        const std::string_view name(variable);
        if (!entry.starts_with(name)) continue;
        const std::string_view rest = entry.substr(name.size());
        if (rest.empty() || rest.front() == '/') return {folder, rest};
    }
    throw std::logic_error("File-system scope entry without a folder variable: " + std::string(entry));
}

// The folders are resolved at each decision: a folder made, moved or linked since start-up counts as
// it is now.
bool PathScope::matchesAny(std::span<const std::string_view> entries, const std::filesystem::path& real) const {
    const std::vector<std::string> components = componentsOf(real);
    for (std::string_view entry : entries) {
        const auto [folder, rest] = splitEntry(entry);
        // `real` holds no links, so the folder must not either; otherwise a linked folder would
        // never match its own contents.
        std::vector<PatternPart> pattern = literalParts(resolveLinks(folders_.*folder));
        for (const auto& component : std::filesystem::path(rest).relative_path()) {
            const std::string name = component.string();
            if (name == "*") {
                pattern.push_back({PatternPart::Kind::One, {}});
            } else if (name == "**") {
                pattern.push_back({PatternPart::Kind::Any, {}});
            } else {
                pattern.push_back({PatternPart::Kind::Literal, name});
            }
        }
        if (matches(pattern, components)) return true;
    }
    return false;
}

}  // namespace ostrelle::shell
