// The LSL outlet's TCP requests once read, as a connection is served: "LSL:fullinfo", "LSL:shortinfo"
// with its query (bounded, then evaluated against the stream's description) and "LSL:streamfeed/<version>
// <uid>" with its header lines, parsed and answered (status line and headers). The input is one request.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "feed_request.hpp"
#include "peer_query.hpp"
#include "support/sample_stream_info.hpp"
#include "text_util.hpp"
#include "udp_messages.hpp"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "ostrelle fuzz: invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrelle::lsl;
    static const StreamInfo kInfo = ostrelle::fuzz::makeSampleStreamInfo();
    const std::string uid = ostrelle::fuzz::kSampleStreamUid;

    const std::string_view request(reinterpret_cast<const char*>(data), size);
    const std::string_view method = requestMethod(request);
    if (method == "LSL:fullinfo") {
        (void)kInfo.fullinfoXml();
    } else if (method == "LSL:shortinfo") {
        const std::string_view rest = afterFirstLine(request);
        const std::string query(trim(rest.substr(0, rest.find('\n'))));
        if (isBoundedQuery(query) && kInfo.matches(query)) (void)kInfo.shortinfoXml();
    } else if (const auto feed = parseFeedRequest(request)) {
        const FeedAnswer answer = answerFeedRequest(*feed, uid);
        require(answer.header.starts_with("LSL/110 "), "a feed answer without its status line");
        if (answer.accepted) {
            require(feed->uid.empty() || feed->uid == uid, "a feed for another stream was accepted");
            require(answer.header.starts_with("LSL/110 200 OK\r\n") && answer.header.ends_with("\r\n\r\n"),
                    "an accepted feed's header is not a status line and headers ending in a blank line");
        }
    }
    return 0;
}
