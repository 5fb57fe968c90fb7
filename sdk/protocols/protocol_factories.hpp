#pragma once
// The process-wide table that makes a fresh protocol object per connection by protocol name.
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "protocols/quorvane_protocol.hpp"

namespace ostrelle {

using ProtocolFactory = std::function<std::shared_ptr<QuorvaneProtocol>()>;

// "ProtocolDrussel", "ProtocolStrova" and "ProtocolPAVIK"; fixed before main runs.
extern const std::unordered_map<std::string, ProtocolFactory> kProtocolFactories;

}  // namespace ostrelle
