// The LSL outlet's UDP datagrams as its responder handles them: "LSL:shortinfo" queries (query line,
// return port and query id, the bound on the XPath query, the query evaluated against the stream's
// description, the reply) and "LSL:timedata" probes (wave id, t0, the reply). The input is one datagram.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "peer_query.hpp"
#include "support/sample_stream_info.hpp"
#include "udp_messages.hpp"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrelle::lsl;
    static const StreamInfo kInfo = ostrelle::fuzz::makeSampleStreamInfo();
    static const std::string kShortinfo = kInfo.shortinfoXml();

    const std::string_view message(reinterpret_cast<const char*>(data), size);
    const std::string_view method = requestMethod(message);
    if (method == "LSL:shortinfo") {
        const auto query = parseShortinfoQuery(message);
        if (!query || !isBoundedQuery(query->query)) return 0;
        if (kInfo.matches(query->query)) (void)shortinfoReply(query->queryId, kShortinfo);
    } else if (method == "LSL:timedata") {
        if (const auto probe = parseTimedataProbe(message)) (void)timedataReply(*probe, 1234.5, 1234.75);
    }
    return 0;
}
