// What every SDK benchmark runs with: a log sink at INFO, as in the application, that drops its
// lines (so TRACE and DEBUG lines cost what they cost in use), and the tests' machine-scope LSL
// configuration (outlets on loopback only) unless LSLAPICFG is set.
#include <cstdlib>
#include <memory>
#include <string>

#include "logging/logger.hpp"

namespace {

class SilentSink final : public ostrelle::LoggerStrategy {
public:
    void log(ostrelle::LogLevel, const std::string&) override {}
};

const bool kSinkInstalled = [] {
    ostrelle::Logger::init(std::make_unique<SilentSink>());
    return true;
}();

#ifdef OSTRELLE_LSL_CONFIG
const bool kLslConfigured = [] { return setenv("LSLAPICFG", OSTRELLE_LSL_CONFIG, 0) == 0; }();
#endif

}  // namespace
