/*
 * Reads assets from a folder on disk at each lookup, with no cache, so an edited file shows on the
 * next request. A path is checked twice: first as text, component by component, then as the real
 * location on disk once links are resolved. Any failure on the way gives std::nullopt.
 */
#include "runtime/folder_asset_source.hpp"

#include <glib.h>

#include <stdexcept>

#include "assets/content_type.hpp"
#include "assets/request_path.hpp"

namespace ostrelle::shell {
namespace {

// Traced on "assets/app.js": "assets" ends at 6, the search resumes at 7, and "app.js" is the last
// component, so it passes. "assets/" fails on the empty component after the slash.
bool isPlainRelativePath(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const auto end = path.find('/', start);
        const auto component = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (component.empty() || component == "." || component == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// Compares whole components, not text: for root /srv/page, /srv/page-old/a.js becomes
// "../page-old/a.js" and is refused, though it shares the prefix. Both paths must be canonical.
bool isInside(const std::filesystem::path& root, const std::filesystem::path& candidate) {
    const auto relative = candidate.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

FolderAssetSource::FolderAssetSource(const std::filesystem::path& root) {
    std::error_code error;
    root_ = std::filesystem::canonical(root, error);
    if (error || !std::filesystem::is_directory(root_)) {
        throw std::runtime_error("The page folder " + root.string() + " is not a folder");
    }
}

std::optional<Asset> FolderAssetSource::lookup(std::string_view urlPath) const {
    const std::string path = assetPathOf(urlPath);
    if (!isPlainRelativePath(path)) return std::nullopt;
    std::error_code error;
    // canonical also fails when nothing exists at the path, so a missing file ends here as
    // std::nullopt.
    const auto real = std::filesystem::canonical(root_ / std::filesystem::path(path), error);
    if (error || !isInside(root_, real) || !std::filesystem::is_regular_file(real, error)) return std::nullopt;

    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(real.c_str(), &contents, &length, nullptr)) return std::nullopt;
    // Name and type follow the requested path, not the target of a link.
    Asset asset{path, std::string(contents, length), contentTypeFor(path)};
    g_free(contents);
    return asset;
}

}  // namespace ostrelle::shell
