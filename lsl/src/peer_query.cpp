#include "peer_query.hpp"

namespace ostrelle::lsl {

bool isBoundedQuery(std::string_view query, const PeerQueryBound& bound) {
    if (query.size() > bound.maxBytes) return false;
    int depth = 0;
    int steps = 0;
    int stepsInPredicates = 0;
    char openQuote = 0;  // XPath 1.0 literals have no escapes: one ends at the next same quote
    char previous = 0;
    for (const char c : query) {
        if (openQuote != 0) {
            if (c == openQuote) openQuote = 0;
        } else if (c == '\'' || c == '"') {
            openQuote = c;
        } else if (c == '[') {
            if (++depth > bound.maxPredicateDepth) return false;
        } else if (c == ']') {
            if (--depth < 0) return false;  // not a query at all
        } else if (c == '/' || c == '|') {
            if (++steps > bound.maxSteps) return false;
            if (depth > 0 && ++stepsInPredicates > bound.maxStepsInPredicates) return false;
        } else if (c == ':' && previous == ':') {
            return false;  // an explicit axis
        }
        previous = openQuote != 0 ? '\0' : c;
    }
    return true;
}

}  // namespace ostrelle::lsl
