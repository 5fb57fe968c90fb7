/*
 * Looks up the grants for an operation key in the permission table and tests them against the
 * caller's window label and page origin. The tests run from key to window to origin, so the
 * refusal names the first of them that no grant meets.
 */
#include "services/operation_access.hpp"

#include <algorithm>
#include <vector>

#include "runtime/app_origin.hpp"
#include "services/permission_table.hpp"
#include "services/wildcard.hpp"

namespace ostrelle::shell {
namespace {

// Gathers the grants from every table row with this exact key; an empty result means the operation
// is not granted at all.
std::vector<OperationGrant> grantsOf(std::string_view key) {
    std::vector<OperationGrant> grants;
    for (const AllowedOperation& operation : allowedOperations()) {
        if (operation.key == key) grants.push_back(operation.grant);
    }
    return grants;
}

// The origin must equal the app's own in full; no wildcard applies here, unlike for window labels.
bool originMatches(GrantedOrigin granted, std::string_view origin) {
    switch (granted) {
        case GrantedOrigin::Local: return origin == kAppOrigin;
    }
    return false;
}

}  // namespace

bool isGrantedOperation(std::string_view key) { return !grantsOf(key).empty(); }

std::optional<std::string> operationRefusal(std::string_view key, const Caller& caller) {
    const std::vector<OperationGrant> grants = grantsOf(key);
    const std::string operation(key);
    if (grants.empty()) return "Refused: the page's permissions do not grant " + operation;
    // Tested without the origin only so that the refusal can name the window.
    const bool windowCovered = std::ranges::any_of(
        grants, [&](const OperationGrant& grant) { return matchesWildcard(grant.windowPattern, caller.viewId); });
    if (!windowCovered) return "Refused: " + operation + " is not granted to window \"" + caller.viewId + "\"";
    // One and the same grant must cover both window and origin. A grant that fits the window and
    // another that fits the origin do not add up.
    const bool covered = std::ranges::any_of(grants, [&](const OperationGrant& grant) {
        return matchesWildcard(grant.windowPattern, caller.viewId) && originMatches(grant.origin, caller.origin);
    });
    if (!covered) {
        const std::string origin = caller.origin.empty() ? "an unknown origin" : caller.origin;
        return "Refused: " + operation + " is not granted to pages from " + origin;
    }
    return std::nullopt;
}

}  // namespace ostrelle::shell
