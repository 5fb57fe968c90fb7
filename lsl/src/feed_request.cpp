/*
 * Parses a consumer's stream feed request and decides how to answer it. The parser takes the
 * version and optional UID from the first line, then lets known headers fill in the rest. The
 * answer is either a refusal status or a full response header, paired with a flag that says
 * whether the feed was accepted.
 */
#include "feed_request.hpp"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>

#include "stream_info.hpp"
#include "text_util.hpp"

namespace ostrelle::lsl {
namespace {

std::string lowercase(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// Text after the number is ignored, so "110 abc" gives 110. No leading digits, or a value too
// large for the type, gives nullopt.
template <typename Number>
std::optional<Number> leadingNumber(std::string_view text) {
    Number value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{}) return std::nullopt;
    return value;
}

const std::string kStatusPrefix = "LSL/" + std::to_string(kProtocolVersion) + " ";

}  // namespace

std::optional<FeedRequest> parseFeedRequest(std::string_view request) {
    const auto lineEnd = request.find('\n');
    const std::string_view firstLine = trim(request.substr(0, lineEnd));
    constexpr std::string_view kMethod = "LSL:streamfeed/";
    if (firstLine.substr(0, kMethod.size()) != kMethod) return std::nullopt;
    std::string_view rest = firstLine.substr(kMethod.size());
    const auto version = leadingNumber<int>(rest);
    if (!version) return std::nullopt;
    FeedRequest parsed;
    parsed.version = *version;
    // The request's own version stands in until a Data-Protocol-Version header overrides it.
    parsed.dataProtocolVersion = *version;
    if (const auto space = rest.find_first_of(" \t"); space != std::string_view::npos)
        parsed.uid = std::string(trim(rest.substr(space)));

    std::string_view headers = lineEnd == std::string_view::npos ? std::string_view{} : request.substr(lineEnd + 1);
    while (!headers.empty()) {
        const auto end = headers.find('\n');
        std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view{} : headers.substr(end + 1);
        // Anything after ';' is a comment. Without one, find returns npos and the whole line is
        // kept.
        line = line.substr(0, line.find(';'));
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string key = lowercase(trim(line.substr(0, colon)));
        const std::string_view value = trim(line.substr(colon + 1));
        // An unreadable number becomes 0 here and below. For the value size or the data protocol
        // version, that makes the answer a refusal.
        if (key == "max-buffer-length") parsed.maxBufferLength = leadingNumber<std::int64_t>(value).value_or(0);
        else if (key == "supports-subnormals") parsed.supportsSubnormals = value != "0";
        else if (key == "value-size") parsed.valueSize = leadingNumber<int>(value).value_or(0);
        else if (key == "has-ieee754-floats") parsed.ieeeFloats = value == "1";
        else if (key == "data-protocol-version") parsed.dataProtocolVersion = leadingNumber<int>(value).value_or(0);
    }
    return parsed;
}

FeedAnswer answerFeedRequest(const FeedRequest& request, const std::string& ownUid) {
    // Only the hundreds count: with 110 spoken here, 1 is compared with 1 for a request of 120,
    // which passes, and with 2 for 200, which is refused.
    if (request.version / 100 > kProtocolVersion / 100) return {kStatusPrefix + "505 Version not supported", false};
    // A request without a UID accepts whichever stream answers.
    if (!request.uid.empty() && request.uid != ownUid) return {kStatusPrefix + "404 Not found", false};
    // Only the framing of protocol 110 with 4-byte IEEE floats is spoken; older framings are refused.
    const int dataVersion = std::min(kProtocolVersion, request.dataProtocolVersion);
    if (dataVersion < kProtocolVersion || request.valueSize != 4 || !request.ieeeFloats)
        return {kStatusPrefix + "505 Version not supported", false};
    const char* byteOrder = std::endian::native == std::endian::little ? "1234" : "4321";
    std::string header = kStatusPrefix + "200 OK\r\n";
    header += "UID: " + ownUid + "\r\n";
    header += std::string("Byte-Order: ") + byteOrder + "\r\n";
    header += std::string("Suppress-Subnormals: ") + (request.supportsSubnormals ? "0" : "1") + "\r\n";
    header += "Data-Protocol-Version: " + std::to_string(dataVersion) + "\r\n";
    // The blank line ends the header.
    header += "\r\n";
    return {header, true};
}

}  // namespace ostrelle::lsl
