/*
 * Parses the text requests for stream discovery and time probes and builds the replies to them.
 * Both parsers skip the first line, which requestMethod() reads, take the rest apart as views and
 * return nullopt for malformed input. The views from requestMethod() and afterFirstLine() point
 * into the message, so its buffer must outlive them.
 */
#include "udp_messages.hpp"

#include <charconv>
#include <cstdio>
#include <locale>
#include <sstream>

#include "text_util.hpp"

namespace ostrelle::lsl {
namespace {

// Splits off the next whitespace-separated token.
std::string_view nextToken(std::string_view& rest) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto start = rest.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    // For the last token the search finds no blank and gives npos, which min() cuts down to the
    // remaining length.
    const auto end = std::min(rest.find_first_of(kBlanks), rest.size());
    const std::string_view token = rest.substr(0, end);
    rest.remove_prefix(end);
    return token;
}

// Accepts text only if the number uses all of it and fits the type: "80" passes, while "80x", "
// 80" and "+80" do not.
template <typename Number>
bool parsesWhole(std::string_view text, Number& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc{} && result.ptr == text.data() + text.size();
}

}  // namespace

// Without a newline the whole message is the method; trim() also drops the CR of a CRLF line end.
std::string_view requestMethod(std::string_view message) { return trim(message.substr(0, message.find('\n'))); }

std::string_view afterFirstLine(std::string_view message) {
    const auto end = message.find('\n');
    return end == std::string_view::npos ? std::string_view{} : message.substr(end + 1);
}

std::optional<ShortinfoQuery> parseShortinfoQuery(std::string_view message) {
    std::string_view rest = afterFirstLine(message);
    // The query may contain blanks, so it is taken as a line and not as a token, and its newline
    // is required.
    const auto queryEnd = rest.find('\n');
    if (queryEnd == std::string_view::npos) return std::nullopt;
    ShortinfoQuery parsed;
    parsed.query = std::string(trim(rest.substr(0, queryEnd)));
    rest.remove_prefix(queryEnd + 1);
    // A line "16571 77" gives return port 16571 and id "77". Port 0 is refused below, as no reply
    // can be sent to it.
    const std::string_view port = nextToken(rest);
    const std::string_view id = nextToken(rest);
    if (!parsesWhole(port, parsed.returnPort) || parsed.returnPort == 0 || id.empty()) return std::nullopt;
    parsed.queryId = std::string(id);
    return parsed;
}

std::string shortinfoReply(const std::string& queryId, const std::string& shortinfo) {
    return queryId + "\r\n" + shortinfo;
}

std::optional<TimedataProbe> parseTimedataProbe(std::string_view message) {
    std::string_view rest = afterFirstLine(message);
    const std::string_view wave = nextToken(rest);
    const std::string_view t0 = nextToken(rest);
    unsigned long waveNumber = 0;
    // The wave number is parsed just to check it. The limit on t0 bounds the text that the reply
    // repeats.
    if (!parsesWhole(wave, waveNumber) || t0.empty() || t0.size() > 64) return std::nullopt;
    std::istringstream number{std::string(t0)};
    number.imbue(std::locale::classic());
    double t0Value = 0;
    // At eof() the number has used up the token: "1.5" passes, while "1.5x" leaves the x unread
    // and is refused.
    if (!(number >> t0Value) || !number.eof()) return std::nullopt;
    // Keeps the received text and not the parsed numbers, so that the reply repeats both without
    // rounding.
    return TimedataProbe{std::string(wave), std::string(t0)};
}

std::string timedataReply(const TimedataProbe& probe, double t1, double t2) {
    auto format = [](double value) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out.precision(16);
        out << value;
        return out.str();
    };
    // Wave 7 with t0 12.5, t1 20.25 and t2 20.5 gives " 7 12.5 20.25 20.5", leading blank
    // included.
    return " " + probe.waveId + " " + probe.t0 + " " + format(t1) + " " + format(t2);
}

}  // namespace ostrelle::lsl
