#pragma once
// Settings files, the SDK's "storage.json" and the shell's "user_config.json" alike: read as JSON with
// a bound on nesting, and replaced whole so that a crash never leaves one half written.
#include <istream>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace ostrelle {

// Nesting deeper than this is refused as a parse error. A settings file holds a few levels of objects;
// one nested far deeper is not ours, and writing it back would recurse as deep and indent every line by
// its depth.
inline constexpr int kDeepestSettingsNesting = 64;

// Strict JSON (only whitespace may follow the value); throws nlohmann::json::parse_error, also for
// nesting deeper than kDeepestSettingsNesting, and nlohmann::json::out_of_range for a number beyond
// a double's range (1e400): catch nlohmann::json::exception for both.
nlohmann::json parseSettingsJson(std::istream& text);
nlohmann::json parseSettingsJson(std::string_view text);

// Replaces the file with the text through a temporary file and a rename, so a crash never leaves
// it half written. The file keeps its permission bits (a new one gets what an ordinary create
// would), and a symbolic link stays a link: the file it leads to is replaced. Returns false when it
// could not, leaving no temporary file behind; the second form also says why.
bool replaceFileContent(const std::string& path, const std::string& content);
bool replaceFileContent(const std::string& path, const std::string& content, std::error_code& error);

}  // namespace ostrelle
