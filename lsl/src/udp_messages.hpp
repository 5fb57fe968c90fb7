#pragma once
// The datagrams of discovery ("LSL:shortinfo") and time correction ("LSL:timedata").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrelle::lsl {

struct ShortinfoQuery {
    std::string query;
    std::uint16_t returnPort = 0;
    std::string queryId;
};

struct TimedataProbe {
    std::string waveId;
    std::string t0;  // echoed as sent
};

// The first line, trimmed ("LSL:shortinfo", "LSL:timedata", ...).
std::string_view requestMethod(std::string_view message);
// The text after the first line; the message must start with the method line.
std::string_view afterFirstLine(std::string_view message);

// "<query>\r\n<return port> <query id>\r\n" after the method line.
std::optional<ShortinfoQuery> parseShortinfoQuery(std::string_view message);
// "<query id>\r\n<shortinfo>".
std::string shortinfoReply(const std::string& queryId, const std::string& shortinfo);

// "<wave id> <t0>\r\n" after the method line.
std::optional<TimedataProbe> parseTimedataProbe(std::string_view message);
// " <wave id> <t0> <t1> <t2>": t1 when the probe arrived, t2 when the reply was built.
std::string timedataReply(const TimedataProbe& probe, double t1, double t2);

}  // namespace ostrelle::lsl
