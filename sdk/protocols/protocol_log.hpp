#pragma once
// Short-hands for the protocol code's log lines; a missing sink skips the line.
#include <string>

#include "logging/logger.hpp"

namespace ostrelle::protocol_log {

inline void info(const std::string& message) {
    if (auto* logger = Logger::getInstance()) logger->info(message);
}
inline void debug(const std::string& message) {
    if (auto* logger = Logger::getInstance()) logger->debug(message);
}
inline void trace(const std::string& message) {
    if (auto* logger = Logger::getInstance()) logger->trace(message);
}

}  // namespace ostrelle::protocol_log
