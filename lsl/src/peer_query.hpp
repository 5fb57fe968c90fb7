#pragma once
// The bound on the discovery queries peers send, so that no query can keep the outlet busy.
// A query is an XPath 1.0 expression. Its cost grows with every location step and union (each
// may pass over the whole document) and multiplies inside a predicate, whose contents run once
// for every node it filters; a predicate inside a predicate multiplies again, and the axes
// (following::, preceding::, ...) pass over the document once per node of their context.
// Consumers send a few equality tests joined by "and" and "or", at most with paths into the
// description such as desc/channels/channel[2]/label='x', which all stay far within the bound.
#include <cstddef>
#include <string_view>

namespace ostrelle::lsl {

struct PeerQueryBound {
    std::size_t maxBytes = 512;
    int maxPredicateDepth = 1;
    int maxSteps = 16;             // '/' and '|' outside string literals, "//" counting twice
    int maxStepsInPredicates = 4;  // of those, inside predicates
};

// Whether a peer's query is short and flat enough to be evaluated; the others go unanswered.
// Brackets, slashes and bars inside string literals do not count.
bool isBoundedQuery(std::string_view query, const PeerQueryBound& bound = {});

}  // namespace ostrelle::lsl
