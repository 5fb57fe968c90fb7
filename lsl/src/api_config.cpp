/*
 * Turns INI text into the outlet's settings and derives its network choices from them. The text is
 * first flattened into a map from "section.key" to value. Typed readers then copy entries into a
 * config whose fields already hold their defaults, so a missing or malformed entry leaves its
 * default in place. The process-wide config comes from the first candidate file that opens and is
 * kept from then on. Addresses, TTL and the loopback answer are computed on demand from the stored
 * fields.
 */
#include "api_config.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "text_util.hpp"

namespace ostrelle::lsl {
namespace {

using Entries = std::map<std::string, std::string, std::less<>>;  // "section.key" -> value

// Section and key names stay case-sensitive, and a later duplicate overwrites an earlier entry. A
// key above the first section header is stored as ".key", which none of the lookups below ask for.
Entries readIni(std::string_view text) {
    Entries entries;
    std::string section;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const std::string_view trimmed = trim(line);
        if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') continue;
        if (trimmed.front() == '[') {
            const auto close = trimmed.find(']');
            // In "[lab]" the bracket is found at 4, so the three characters from 1 on are the
            // name. A header without "]" leaves the previous section in force.
            if (close != std::string_view::npos) section = std::string(trim(trimmed.substr(1, close - 1)));
            continue;
        }
        const auto equals = trimmed.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view value = trim(trimmed.substr(equals + 1));
        // A value cannot contain ';' or '#': "site ; note" is cut to "site".
        const auto comment = value.find_first_of(";#");
        if (comment != std::string_view::npos) value = trim(value.substr(0, comment));
        entries[section + "." + std::string(trim(trimmed.substr(0, equals)))] = std::string(value);
    }
    return entries;
}

template <typename Number>
void readNumber(const Entries& entries, std::string_view key, Number& target) {
    const auto found = entries.find(key);
    if (found == entries.end()) return;
    Number value{};
    const auto& text = found->second;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole value must be one number that fits the target. For a 16-bit port, "16571x" stops
    // before the end and "70000" is out of range, and both leave the target as it was.
    if (result.ec == std::errc{} && result.ptr == text.data() + text.size()) target = value;
}

void readText(const Entries& entries, std::string_view key, std::string& target) {
    const auto found = entries.find(key);
    // An empty value counts as absent, so a bare "ResolveScope =" keeps the default scope.
    if (found != entries.end() && !found->second.empty()) target = found->second;
}

void readBool(const Entries& entries, std::string_view key, bool& target) {
    const auto found = entries.find(key);
    if (found == entries.end()) return;
    std::string value = found->second;
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A word in neither group leaves the target unchanged.
    if (value == "1" || value == "true" || value == "yes" || value == "on") target = true;
    if (value == "0" || value == "false" || value == "no" || value == "off") target = false;
}

// Lists are written in braces, "{a, b}"; a value without braces is not a list and is ignored.
void readList(const Entries& entries, std::string_view key, std::vector<std::string>& target) {
    const auto found = entries.find(key);
    if (found == entries.end()) return;
    const std::string_view value = found->second;
    if (value.size() < 2 || value.front() != '{' || value.back() != '}') return;
    // The list in the file replaces the old one instead of extending it, so "{}" leaves the target
    // empty.
    target.clear();
    std::string_view rest = value.substr(1, value.size() - 2);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view item = trim(rest.substr(0, comma));
        // Blank items are dropped: "{a, , b}" yields a and b.
        if (!item.empty()) target.emplace_back(item);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

ApiConfig loadProcessApiConfig() {
    std::vector<std::string> candidates;
    if (const char* named = std::getenv("LSLAPICFG"); named && *named) candidates.emplace_back(named);
    candidates.emplace_back("lsl_api.cfg");
    if (const char* home = std::getenv("HOME"); home && *home)
        candidates.push_back(std::string(home) + "/lsl_api/lsl_api.cfg");
    candidates.emplace_back("/etc/lsl_api/lsl_api.cfg");
    // Files are not merged. The first one that opens supplies everything, and a setting it omits
    // takes its default, not a value from a later file.
    for (const auto& path : candidates) {
        if (auto text = readFile(path)) return parseApiConfig(*text);
        if (&path == &candidates.front() && std::getenv("LSLAPICFG"))
            std::fprintf(stderr, "lsl: configuration file %s named by LSLAPICFG cannot be read\n", path.c_str());
    }
    return ApiConfig{};
}

}  // namespace

ApiConfig parseApiConfig(std::string_view text) {
    const Entries entries = readIni(text);
    ApiConfig config;
    readNumber(entries, "ports.MulticastPort", config.multicastPort);
    readNumber(entries, "ports.BasePort", config.basePort);
    readNumber(entries, "ports.PortRange", config.portRange);
    readBool(entries, "ports.AllowRandomPorts", config.allowRandomPorts);
    // This entry is a word, not a boolean: a value other than these two exact spellings turns IPv6
    // on.
    if (const auto ipv6 = entries.find("ports.IPv6"); ipv6 != entries.end())
        config.ipv6 = ipv6->second != "disable" && ipv6->second != "disabled";
    readText(entries, "multicast.ResolveScope", config.resolveScope);
    readText(entries, "multicast.ListenAddress", config.listenAddress);
    readList(entries, "multicast.AddressesOverride", config.addressesOverride);
    // The -1 marks "not given", since 0 is a valid TTL. A missing, malformed or negative entry
    // leaves ttlOverride unset, and the scope then decides.
    int ttl = -1;
    readNumber(entries, "multicast.TTLOverride", ttl);
    if (ttl >= 0) config.ttlOverride = ttl;
    readText(entries, "lab.SessionID", config.sessionId);
    return config;
}

std::vector<std::string> ApiConfig::ipv4ResolveAddresses() const {
    const std::vector<std::string> none;
    auto withoutIpv6 = [](const std::vector<std::string>& all) {
        std::vector<std::string> ipv4;
        std::copy_if(all.begin(), all.end(), std::back_inserter(ipv4),
                     [](const std::string& a) { return a.find(':') == std::string::npos; });
        return ipv4;
    };
    // An override replaces the scope's addresses altogether. If it lists only IPv6 addresses, the
    // result is empty.
    if (!addressesOverride.empty()) return withoutIpv6(addressesOverride);
    // Each scope includes the narrower ones.
    static const std::vector<std::pair<std::string, std::vector<std::string>>> kScopes = {
        {"machine", {"127.0.0.1"}},
        {"link", {"255.255.255.255", "224.0.0.1", "224.0.0.183"}},
        {"site", {"239.255.172.215"}},
        {"organization", {}},
        {"global", {}},
    };
    std::vector<std::string> addresses;
    for (const auto& [scope, added] : kScopes) {
        addresses.insert(addresses.end(), added.begin(), added.end());
        if (scope == resolveScope) return addresses;
    }
    // The recursion ends at once, because a default config has the scope "site", which is in the
    // table.
    return ApiConfig{}.ipv4ResolveAddresses();  // unknown scope: the default one
}

int ApiConfig::multicastTtl() const {
    if (ttlOverride) return *ttlOverride;
    if (resolveScope == "machine") return 0;
    if (resolveScope == "link") return 1;
    if (resolveScope == "organization") return 32;
    if (resolveScope == "global") return 255;
    // Reached for "site" and for unknown scopes, in line with the address fallback to "site".
    return 24;
}

bool ApiConfig::loopbackOnly() const {
    const auto addresses = ipv4ResolveAddresses();
    // The emptiness check is needed because all_of is true for an empty list, which an override
    // with only IPv6 addresses can produce.
    return !ipv6 && !addresses.empty() &&
           std::all_of(addresses.begin(), addresses.end(), [](const std::string& a) { return a == "127.0.0.1"; });
}

const ApiConfig& processApiConfig() {
    // The local static is initialised once even if several threads arrive together; later edits to
    // the file go unnoticed.
    static const ApiConfig kConfig = loadProcessApiConfig();
    return kConfig;
}

}  // namespace ostrelle::lsl
