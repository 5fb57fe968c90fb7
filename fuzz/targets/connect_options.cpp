// The options text of the device API's connect call (device_api_connect): parsed as JSON and read into
// ConnectOptions as that call does, then what connecting makes of the options before any channel
// opens: the protocol chosen by name and the LSL stream description that carries the chosen stream name,
// written out as the outlet would publish it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "device_api/streamer_setup.hpp"
#include "lsl_c.h"
#include "protocols/protocol_factories.hpp"
#include "protocols/protocol_strova.hpp"
#include "records/connect_options.hpp"
#include "records/connection.hpp"
#include "support/fuzz_environment.hpp"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ostrelle::fuzz::quietProcess();
    // The stream description reads the LSL settings once: none from this machine's files.
    ::setenv("LSLAPICFG", "/nonexistent/ostrelle-fuzz-lsl_api.cfg", 1);
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrelle;
    // The C call takes a NUL-terminated text: what follows a NUL byte never reaches it.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    if (text.empty() || text == "{}") return 0;  // refused before parsing

    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        // Refused: a parse error by the call itself, a number beyond a double's range by its guard.
        return 0;
    }
    ConnectOptions options = ConnectOptions::fromJson(value);

    std::shared_ptr<QuorvaneProtocol> protocol;
    if (const auto factory = kProtocolFactories.find(options.protocol); factory != kProtocolFactories.end()) {
        protocol = factory->second();
    } else {
        protocol = std::make_shared<ProtocolStrova>();
    }
    const Connection connection(ConnectionStatus::Connecting, "00:1A:7D:DA:71:13", std::move(options));
    try {
        const LslStreamInfo info = buildLslStreamInfo(connection, *protocol);
        char* xml = lsl_get_xml(info.get());
        fuzz::require(xml != nullptr, "a stream description could not be written out");
        lsl_destroy_string(xml);
    } catch (const std::invalid_argument&) {
        // Refused by the library (an empty name cannot reach it: empty means the default name).
    }
    return 0;
}
