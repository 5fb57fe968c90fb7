/*
 * Builds the path of a recording by cleaning the session name character by character and adding a
 * random suffix that keeps equal names apart.
 */
#include "device_api/recording_file_path.hpp"

#include <fmt/format.h>

#include <random>

namespace ostrelle {

namespace {

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool leavesTheFolderOrGarbles(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the < 0x20 test,
    // turning every non-ASCII letter into underscores.
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
}

std::string fileNameStem(const std::string& sessionName) {
    std::string stem;
    stem.reserve(sessionName.size() + 1);
    bool inWhiteSpace = false;
    for (const char c : sessionName) {
        if (isWhiteSpace(c)) {
            if (!inWhiteSpace) stem += '_';
            inWhiteSpace = true;
            continue;
        }
        // Only white space collapses: "a", blank, tab, "/", "b" gives "a__b", one underscore for
        // the run and one for the slash.
        inWhiteSpace = false;
        stem += leavesTheFolderOrGarbles(c) ? '_' : c;
    }
    if (!stem.empty() && stem.front() == '.') stem.insert(stem.begin(), '_');
    return stem;
}

}  // namespace

std::string recordingFilePath(const std::string& folder, const std::string& sessionName) {
    std::random_device source;
    std::mt19937_64 generator(source());
    return fmt::format("{}/{}_{:016x}.csv", folder, fileNameStem(sessionName), generator());
}

}  // namespace ostrelle
