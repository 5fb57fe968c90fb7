#pragma once
// The page's permissions for the platform services, fixed when the app is built: the operations it may
// ask for, each granted to window "main" for pages of the app's own origin, and the folders and links
// the file-system and opener operations may reach. Nothing changes them at run time; the program's own
// commands are outside them.
//
// Operation keys are "<service>|<operation>", the names the page calls them by.
#include <span>
#include <string_view>

namespace ostrelle::shell {

enum class GrantedOrigin {
    Local,  // pages the app serves itself (ostrelle://localhost); a remote page gets nothing
};

struct OperationGrant {
    std::string_view windowPattern;  // window labels it covers; "*" stands for any run of characters
    GrantedOrigin origin = GrantedOrigin::Local;
};

struct AllowedOperation {
    std::string_view key;
    OperationGrant grant;
};

// Entries of a service-wide scope. File-system entries are path patterns starting with a folder
// variable ($APPDATA, $DESKTOP), where "*" stands for one path component and "**" for any number of
// them; opener entries are link patterns, where "*" stands for any run of characters.
struct ServiceScope {
    std::span<const std::string_view> allowed;
    std::span<const std::string_view> denied;
};

// 114 operations in 14 services.
std::span<const AllowedOperation> allowedOperations();
const ServiceScope& fileSystemScope();
const ServiceScope& openerScope();

}  // namespace ostrelle::shell
