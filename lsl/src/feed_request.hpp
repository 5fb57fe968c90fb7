#pragma once
// The "LSL:streamfeed/<version> <uid>" request of a consumer and the outlet's answer to it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrelle::lsl {

struct FeedRequest {
    int version = 0;  // from the request line
    std::string uid;  // empty: any stream
    std::int64_t maxBufferLength = 0;
    bool supportsSubnormals = true;
    int valueSize = 4;
    bool ieeeFloats = true;
    int dataProtocolVersion = 0;  // the request line's version when absent
};

// Parses the request line and the header lines up to the blank line. Keys are case-insensitive,
// ';' starts a comment and unknown keys are ignored. Nullopt when the first line is not a
// versioned stream-feed request.
std::optional<FeedRequest> parseFeedRequest(std::string_view request);

struct FeedAnswer {
    std::string header;  // status line and, on success, the header lines and the blank line
    bool accepted = false;
};

// The status and headers answering request for the stream uid ownUid.
FeedAnswer answerFeedRequest(const FeedRequest& request, const std::string& ownUid);

}  // namespace ostrelle::lsl
