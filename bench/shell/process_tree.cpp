/*
 * Works out a process's descendants from a single pass over /proc, and reads memory figures from
 * the files there. Processes may end during the pass; one whose stat file can no longer be read is
 * left out, and a missing memory figure comes back as nullopt.
 */
#include "process_tree.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace ostrelle::bench {
namespace {

// Field 4 of /proc/<pid>/stat, counted after the command name's last ')' as the name itself may
// hold spaces and parentheses.
std::optional<pid_t> parentOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;  // one line
    std::getline(file, stat);
    // For "12 (a) b) S 7" the text after the last parenthesis is " S 7", which gives state S and
    // parent 7.
    const std::string::size_type nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(nameEnd + 1));
    char state = '?';
    pid_t parent = 0;
    if (!(fields >> state >> parent)) return std::nullopt;
    return parent;
}

// The KiB figure of the line "`key`: N kB" in a /proc/<pid>/ file.
std::optional<long> kibFrom(pid_t pid, const char* file, const std::string& key) {
    std::ifstream lines("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(lines, line)) {
        // The colon must follow the key directly, so Pss does not match a line that starts with
        // Pss_Anon.
        if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() || line[key.size()] != ':') continue;
        std::istringstream value(line.substr(key.size() + 1));
        long kib = 0;
        if (value >> kib) return kib;
    }
    return std::nullopt;
}

}  // namespace

std::vector<pid_t> descendantsOf(pid_t root) {
    std::multimap<pid_t, pid_t> childrenOf;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Only names that are numbers to their last character are processes; this skips entries
        // such as "self".
        if (error != std::errc() || end != name.data() + name.size()) continue;
        if (const auto parent = parentOf(pid)) childrenOf.emplace(*parent, pid);
    }
    std::vector<pid_t> found;
    // The root is visited but not added to the result, and a parent is listed before its own
    // children.
    std::vector<pid_t> toVisit{root};
    while (!toVisit.empty()) {
        const pid_t parent = toVisit.back();
        toVisit.pop_back();
        const auto [first, last] = childrenOf.equal_range(parent);
        for (auto child = first; child != last; ++child) {
            found.push_back(child->second);
            toVisit.push_back(child->second);
        }
    }
    return found;
}

std::optional<long> residentKiB(pid_t pid) { return kibFrom(pid, "status", "VmRSS"); }

std::optional<long> proportionalKiB(pid_t pid) { return kibFrom(pid, "smaps_rollup", "Pss"); }

}  // namespace ostrelle::bench
