/*
 * Checks the data and state folder lookups against made-up environments, so the real variables of
 * the user running the tests play no part. A map stands in for the environment, and each case
 * builds a reader from it and hands that to the lookups. One table covers the lookups that
 * succeed, a second test those that fail.
 */
#include "setup/xdg_folders.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace ostrelle::shell;

namespace {

// The reader keeps its own copy of the map, so the pointers it returns stay valid as long as the
// reader does.
EnvironmentReader environmentOf(const std::map<std::string, std::string>& variables) {
    return [variables](const char* name) -> const char* {
        const auto found = variables.find(name);
        // A missing name gives null and an empty value gives "", which keeps the "unset" and
        // "empty" cases distinct.
        return found == variables.end() ? nullptr : found->second.c_str();
    };
}

TEST(AppFolders, FollowTheXdgVariablesOrFallBackBelowHome) {
    const struct {
        const char* name;
        std::map<std::string, std::string> environment;
        const char* data;
        const char* state;
    } cases[] = {
        {"both variables set",
         {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "/srv/data"}, {"XDG_STATE_HOME", "/srv/state"}},
         "/srv/data/com.ostrelle",
         "/srv/state/com.ostrelle"},
        {"variables unset",
         {{"HOME", "/home/ada"}},
         "/home/ada/.local/share/com.ostrelle",
         "/home/ada/.local/state/com.ostrelle"},
        {"variables empty",
         {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", ""}, {"XDG_STATE_HOME", ""}},
         "/home/ada/.local/share/com.ostrelle",
         "/home/ada/.local/state/com.ostrelle"},
        {"relative variables are ignored",
         {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "./state"}},
         "/home/ada/.local/share/com.ostrelle",
         "/home/ada/.local/state/com.ostrelle"},
        {"no HOME needed when the variables are set",
         {{"XDG_DATA_HOME", "/srv/data"}, {"XDG_STATE_HOME", "/srv/state"}},
         "/srv/data/com.ostrelle",
         "/srv/state/com.ostrelle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto environment = environmentOf(c.environment);
        const FolderLookup data = appDataFolder(environment);
        const FolderLookup state = appStateFolder(environment);
        // Stops at the first failed lookup and prints its reason, before the folders are compared.
        ASSERT_TRUE(data) << data.error;
        ASSERT_TRUE(state) << state.error;
        EXPECT_EQ(data.folder, c.data);
        EXPECT_EQ(state.folder, c.state);
    }
}

TEST(AppFolders, FailWhenNoAbsoluteFolderIsNamed) {
    // No variables at all, an empty HOME, and relative paths in both: each leaves nothing absolute
    // to build on.
    for (const auto& variables :
         {std::map<std::string, std::string>{}, std::map<std::string, std::string>{{"HOME", ""}},
          std::map<std::string, std::string>{{"HOME", "ada"}, {"XDG_DATA_HOME", "data"}}}) {
        const FolderLookup data = appDataFolder(environmentOf(variables));
        EXPECT_FALSE(data);
        EXPECT_EQ(data.error, "neither XDG_DATA_HOME nor HOME is set to an absolute path");
    }
}

}  // namespace
