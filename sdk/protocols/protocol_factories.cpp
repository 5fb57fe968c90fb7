/*
 * Maps each protocol's getName() text, matched with exact case as in "ProtocolPAVIK", to a lambda
 * that makes a new object on every call.
 */
#include "protocols/protocol_factories.hpp"

#include "protocols/protocol_drussel.hpp"
#include "protocols/protocol_pavik.hpp"
#include "protocols/protocol_strova.hpp"

namespace ostrelle {

const std::unordered_map<std::string, ProtocolFactory> kProtocolFactories{
    {"ProtocolDrussel", [] { return std::make_shared<ProtocolDrussel>(); }},
    {"ProtocolStrova", [] { return std::make_shared<ProtocolStrova>(); }},
    {"ProtocolPAVIK", [] { return std::make_shared<ProtocolPavik>(); }},
};

}  // namespace ostrelle
