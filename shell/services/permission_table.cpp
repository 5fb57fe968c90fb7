/*
 * Holds the page's permissions as constant tables and hands them out as views and references,
 * without copying. Two separate decisions draw on them: the operation rows settle whether a key
 * may be called, and the two scopes settle which paths or links a granted call may reach. A row
 * alone therefore does not open a link: opener|open_url also checks its argument against the
 * opener scope on each call.
 */
#include "services/permission_table.hpp"

#include <array>

namespace ostrelle::shell {
namespace {

// The one grant every operation has. Overlapping permission sets give some operations the same grant
// several times (the file-system writes four, create folder five); a repeat means nothing more.
constexpr OperationGrant kPageGrant{"main", GrantedOrigin::Local};

// The size is written out and has to follow the rows: 7 + 4 + 27 + 4 + 8 + 16 + 1 + 2 + 2 + 4 + 1
// + 5 + 22 + 11 = 114. One row too many does not compile, but one too few does, and leaves an
// entry with an empty key at the end. When adding a row, change the size, the count above its
// group and the total in the header together. The order of rows carries no meaning, since lookup
// scans them all for an exact key. A second row with the same key adds a further grant and does
// not replace the first.
constexpr std::array<AllowedOperation, 114> kAllowedOperations{{
    // app: 7
    {"app|name", kPageGrant},
    {"app|version", kPageGrant},
    {"app|identifier", kPageGrant},
    {"app|package_type", kPageGrant},
    {"app|platform_version", kPageGrant},
    {"app|listen", kPageGrant},
    {"app|unlisten", kPageGrant},
    // event: 4
    {"event|emit", kPageGrant},
    {"event|emit_to", kPageGrant},
    {"event|listen", kPageGrant},
    {"event|unlisten", kPageGrant},
    // window: 27
    {"window|title", kPageGrant},
    {"window|theme", kPageGrant},
    {"window|scale_factor", kPageGrant},
    {"window|inner_position", kPageGrant},
    {"window|outer_position", kPageGrant},
    {"window|inner_size", kPageGrant},
    {"window|outer_size", kPageGrant},
    {"window|cursor_position", kPageGrant},
    {"window|all_windows", kPageGrant},
    {"window|all_monitors", kPageGrant},
    {"window|current_monitor", kPageGrant},
    {"window|primary_monitor", kPageGrant},
    {"window|monitor_at_point", kPageGrant},
    {"window|is_always_on_top", kPageGrant},
    {"window|is_closable", kPageGrant},
    {"window|is_decorated", kPageGrant},
    {"window|is_enabled", kPageGrant},
    {"window|is_focused", kPageGrant},
    {"window|is_fullscreen", kPageGrant},
    {"window|is_maximizable", kPageGrant},
    {"window|is_maximized", kPageGrant},
    {"window|is_minimizable", kPageGrant},
    {"window|is_minimized", kPageGrant},
    {"window|is_resizable", kPageGrant},
    {"window|is_visible", kPageGrant},
    {"window|toggle_maximize", kPageGrant},
    {"window|set_fullscreen", kPageGrant},
    // webview: 4
    {"webview|all_webviews", kPageGrant},
    {"webview|position", kPageGrant},
    {"webview|size", kPageGrant},
    {"webview|toggle_devtools", kPageGrant},
    // path: 8
    {"path|resolve_directory", kPageGrant},
    {"path|resolve", kPageGrant},
    {"path|join", kPageGrant},
    {"path|normalize", kPageGrant},
    {"path|dirname", kPageGrant},
    {"path|basename", kPageGrant},
    {"path|extname", kPageGrant},
    {"path|is_absolute", kPageGrant},
    // fs: 16
    {"fs|exists", kPageGrant},
    {"fs|read_dir", kPageGrant},
    {"fs|read_file", kPageGrant},
    {"fs|read_text_file", kPageGrant},
    {"fs|read_text_file_lines", kPageGrant},
    {"fs|read_text_file_lines_next", kPageGrant},
    {"fs|mkdir", kPageGrant},
    {"fs|create", kPageGrant},
    {"fs|copy_file", kPageGrant},
    {"fs|remove", kPageGrant},
    {"fs|rename", kPageGrant},
    {"fs|truncate", kPageGrant},
    {"fs|ftruncate", kPageGrant},
    {"fs|write", kPageGrant},
    {"fs|write_file", kPageGrant},
    {"fs|write_text_file", kPageGrant},
    // dialog: 1
    {"dialog|open", kPageGrant},
    // opener: 2
    {"opener|open_url", kPageGrant},
    {"opener|reveal_item_in_folder", kPageGrant},
    // process: 2
    {"process|exit", kPageGrant},
    {"process|restart", kPageGrant},
    // updater: 4
    {"updater|check", kPageGrant},
    {"updater|download", kPageGrant},
    {"updater|install", kPageGrant},
    {"updater|download_and_install", kPageGrant},
    // resources: 1
    {"resources|close", kPageGrant},
    // image: 5
    {"image|new", kPageGrant},
    {"image|from_bytes", kPageGrant},
    {"image|from_path", kPageGrant},
    {"image|rgba", kPageGrant},
    {"image|size", kPageGrant},
    // menu: 22
    {"menu|new", kPageGrant},
    {"menu|create_default", kPageGrant},
    {"menu|append", kPageGrant},
    {"menu|prepend", kPageGrant},
    {"menu|insert", kPageGrant},
    {"menu|remove", kPageGrant},
    {"menu|remove_at", kPageGrant},
    {"menu|items", kPageGrant},
    {"menu|get", kPageGrant},
    {"menu|popup", kPageGrant},
    {"menu|set_as_app_menu", kPageGrant},
    {"menu|set_as_window_menu", kPageGrant},
    {"menu|set_as_help_menu", kPageGrant},
    {"menu|set_as_windows_menu", kPageGrant},
    {"menu|text", kPageGrant},
    {"menu|set_text", kPageGrant},
    {"menu|is_enabled", kPageGrant},
    {"menu|set_enabled", kPageGrant},
    {"menu|is_checked", kPageGrant},
    {"menu|set_checked", kPageGrant},
    {"menu|set_accelerator", kPageGrant},
    {"menu|set_icon", kPageGrant},
    // tray: 11
    {"tray|new", kPageGrant},
    {"tray|get_by_id", kPageGrant},
    {"tray|remove_by_id", kPageGrant},
    {"tray|set_icon", kPageGrant},
    {"tray|set_icon_as_template", kPageGrant},
    {"tray|set_menu", kPageGrant},
    {"tray|set_show_menu_on_left_click", kPageGrant},
    {"tray|set_temp_dir_path", kPageGrant},
    {"tray|set_title", kPageGrant},
    {"tray|set_tooltip", kPageGrant},
    {"tray|set_visible", kPageGrant},
}};

// Each folder itself, its direct entries and everything below it; repeats of an entry add nothing.
constexpr std::array<std::string_view, 6> kFileSystemAllowed{
    "$APPDATA", "$APPDATA/*", "$APPDATA/**", "$DESKTOP", "$DESKTOP/*", "$DESKTOP/**",
};
constexpr std::array<std::string_view, 4> kOpenerAllowed{"mailto:*", "tel:*", "http://*", "https://*"};

// The scope only views its lists, so an array named here needs static storage, as the ones above
// have. The denied list is empty and matches nothing, which leaves the decision to the allowed
// entries; a denied entry added later would win over them.
const ServiceScope kFileSystemScope{kFileSystemAllowed, {}};
const ServiceScope kOpenerScope{kOpenerAllowed, {}};

}  // namespace

// The span views a static array and stays valid for the whole run, so callers may keep it.
std::span<const AllowedOperation> allowedOperations() { return kAllowedOperations; }
// Returned by reference to a static object, which suits PathScope: it stores the reference it is
// given.
const ServiceScope& fileSystemScope() { return kFileSystemScope; }
const ServiceScope& openerScope() { return kOpenerScope; }

}  // namespace ostrelle::shell
