// The C face of the test consumer: a resolver that asks every port an outlet on this machine may
// answer on, then one stream feed.
#include "lsl_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "consumer/test_consumer.hpp"

using namespace ostrelle_test::lsl;
using Clock = std::chrono::steady_clock;

// Finds a stream by name with UDP queries on this machine, opens one feed from the outlet that
// answers, and gives C callers an opaque handle owning that feed. Opening runs resolve, which
// repeats its query until parseReply accepts a datagram; the port, uid and channel count from that
// reply then shape the feed request. Two test samples must match before the handle is returned, so
// reads start after them. Opening and reading turn exceptions into return values, because none may
// cross into C.
struct LslReader {
    std::unique_ptr<FeedConsumer> feed;
    std::int32_t channelCount = 0;
};

namespace {

// The ports liblsl's defaults give (the test configuration keeps them): the shared discovery
// port, then the range the outlets' service sockets are bound in.
constexpr std::uint16_t kDiscoveryPort = 16571;
constexpr std::uint16_t kBasePort = 16572;
// The range excludes its upper end: ports 16572 to 16603 are asked.
constexpr std::uint16_t kPortRange = 32;

constexpr double kPatternStamp = 123456.789;

struct Found {
    std::string uid;
    std::uint16_t dataPort = 0;
    std::int32_t channelCount = 0;
};

// Text that does not fit is cut, still with its terminating zero. The "%s" keeps a percent sign in
// a stream name from being taken as a format.
void setError(char* error, std::size_t size, const std::string& text) {
    if (error && size > 0) std::snprintf(error, size, "%s", text.c_str());
}

milliseconds toMilliseconds(double seconds) {
    return milliseconds(static_cast<std::int64_t>(std::max(0.0, seconds) * 1000.0));
}

// A reply is the query id line and the stream's short description.
bool parseReply(const std::string& datagram, const std::string& queryId, const std::string& name, Found& found) {
    const auto lineEnd = datagram.find("\r\n");
    // The id line must match exactly, which discards answers to other queries.
    if (lineEnd == std::string::npos || datagram.substr(0, lineEnd) != queryId) return false;
    pugi::xml_document document;
    if (!document.load_string(datagram.substr(lineEnd + 2).c_str())) return false;
    const pugi::xml_node info = document.child("info");
    if (name != info.child_value("name")) return false;
    found.uid = info.child_value("uid");
    // A missing element reads as 0 in pugixml, so the final check rejects it; found is meaningful
    // only when the result is true.
    found.dataPort = static_cast<std::uint16_t>(info.child("v4data_port").text().as_uint());
    found.channelCount = info.child("channel_count").text().as_int();
    return !found.uid.empty() && found.dataPort != 0 && found.channelCount > 0;
}

// The deadline is checked only before a round, so the last round's wait can run past it; a zero
// timeout sends nothing.
bool resolve(const std::string& name, Clock::time_point deadline, Found& found) {
    UdpProbe probe;
    // One id serves all rounds, so a late answer to an earlier round still counts.
    const std::string queryId = std::to_string(Clock::now().time_since_epoch().count() % 1000000007);
    const std::string query = probe.shortinfoQuery("name='" + name + "'", queryId);
    while (Clock::now() < deadline) {
        probe.sendTo(kDiscoveryPort, query);
        for (std::uint16_t port = kBasePort; port < kBasePort + kPortRange; ++port) probe.sendTo(port, query);
        // Answers to this round; the next round goes out after half a second of silence.
        while (const auto datagram = probe.receive(milliseconds(500))) {
            if (parseReply(*datagram, queryId, name, found)) return true;
        }
    }
    return false;
}

// Channel k must hold k + offset, negated for odd k: offset 4 gives 4, -5, 6, -7. Exact comparison
// works because floats hold such small whole numbers exactly.
bool isTestPattern(const Sample& sample, int offset) {
    if (sample.timestamp != kPatternStamp) return false;
    for (std::size_t k = 0; k < sample.values.size(); ++k) {
        const float sign = k % 2 == 0 ? 1.0F : -1.0F;
        if (sample.values[k] != static_cast<float>(static_cast<double>(k) + offset) * sign) return false;
    }
    return true;
}

}  // namespace

extern "C" LslReader* lsl_reader_open(const char* stream_name, double timeout_seconds, int64_t max_buffered,
                                      char* error, size_t error_size) {
    try {
        if (!stream_name || !*stream_name) {
            setError(error, error_size, "no stream name");
            return nullptr;
        }
        const std::string name(stream_name);
        // The name goes between single quotes in the query, where a quote of its own would end it
        // early.
        if (name.find_first_of("'\"") != std::string::npos) {
            setError(error, error_size, "a stream name with quotes cannot be queried");
            return nullptr;
        }
        // This deadline bounds the search only; the handshake calls below are not given it.
        const auto deadline = Clock::now() + toMilliseconds(timeout_seconds);
        Found found;
        if (!resolve(name, deadline, found)) {
            setError(error, error_size, "no outlet named '" + name + "' answered on 127.0.0.1");
            return nullptr;
        }
        auto reader = std::make_unique<LslReader>();
        reader->channelCount = found.channelCount;
        reader->feed = std::make_unique<FeedConsumer>(found.dataPort, inletFeedRequest(found.uid, max_buffered),
                                                      static_cast<std::size_t>(found.channelCount));
        if (!reader->feed->readResponse() || reader->feed->statusLine().find(" 200 ") == std::string::npos) {
            setError(error, error_size, "the feed was refused: '" + reader->feed->statusLine() + "'");
            return nullptr;
        }
        // The order matters: the sample with offset 4 comes first, then the one with offset 2.
        for (const int offset : {4, 2}) {
            const auto pattern = reader->feed->nextSample();
            if (!pattern || !isTestPattern(*pattern, offset)) {
                setError(error, error_size, "the feed did not start with the two test samples");
                return nullptr;
            }
        }
        // Ownership passes to the caller here; on earlier returns the unique_ptr frees the reader
        // and its feed.
        return reader.release();
    } catch (const std::exception& e) {
        setError(error, error_size, std::string("LSL reader: ") + e.what());
    } catch (...) {
        setError(error, error_size, "LSL reader: unknown error");
    }
    return nullptr;
}

extern "C" int32_t lsl_reader_channel_count(const LslReader* reader) { return reader ? reader->channelCount : 0; }

extern "C" int lsl_reader_next(LslReader* reader, float* values, double* timestamp, double timeout_seconds) {
    try {
        if (!reader || !values) return 0;
        // Without a sample, values and timestamp stay untouched. Timeout, ended feed and exception
        // all give 0, so the caller cannot tell them apart.
        const auto sample = reader->feed->nextSample(toMilliseconds(timeout_seconds));
        if (!sample) return 0;
        std::copy(sample->values.begin(), sample->values.end(), values);
        if (timestamp) *timestamp = sample->timestamp;
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" void lsl_reader_close(LslReader* reader) { delete reader; }
