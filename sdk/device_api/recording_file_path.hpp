#pragma once
// The file name of a recording, made from the session name the user typed.
#include <string>

namespace ostrelle {

// folder + "/" + the session name with every white-space run (blank, tab, line feed, carriage
// return, vertical tab, form feed) made one "_" + "_" + 16 random lower-case hex digits + ".csv".
// Separators and control characters become "_" too, so the file stays in the folder, and a name that
// would start with "." gets a "_" in front, so the file is not hidden. Linear in the name's length.
std::string recordingFilePath(const std::string& folder, const std::string& sessionName);

}  // namespace ostrelle
