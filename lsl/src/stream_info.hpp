#pragma once
// A stream description: the <info> document that discovery replies and full-info requests carry,
// with the metadata tree under <desc>.
#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace ostrelle::lsl {

// The data protocol the outlet speaks; <version> publishes it divided by 100.
inline constexpr int kProtocolVersion = 110;

struct StreamIdentity {
    std::string name;
    std::string type;
    std::int32_t channelCount = 0;
    double nominalSrate = 0.0;
    int channelFormat = 0;  // lsl_channel_format_t
    std::string sourceId;
};

class StreamInfo {
public:
    // Throws std::invalid_argument for an empty name, a negative channel count or rate, or an
    // unknown channel format.
    StreamInfo(const StreamIdentity& identity, std::string_view sessionId, std::string_view hostname);
    StreamInfo(const StreamInfo& other);
    StreamInfo& operator=(const StreamInfo&) = delete;

    std::int32_t channelCount() const { return channelCount_; }
    double nominalSrate() const { return nominalSrate_; }
    int channelFormat() const { return channelFormat_; }
    double createdAt() const { return createdAt_; }
    // Text of a top-level element such as "name" or "uid"; the pointer lives as long as the element.
    const char* field(const char* element) const;

    void setField(const char* element, std::string_view value);
    void setCreatedAt(double clockSeconds);
    void setPorts(std::uint16_t dataPort, std::uint16_t servicePort);

    pugi::xml_node desc() { return info().child("desc"); }

    // The document without the metadata tree, as discovery replies carry it.
    std::string shortinfoXml() const;
    // The whole document.
    std::string fullinfoXml() const;
    // Whether an XPath 1.0 boolean query holds with <info> as context. An empty query matches,
    // an invalid one does not.
    bool matches(std::string_view query) const;

private:
    pugi::xml_node info() const { return document_.child("info"); }

    pugi::xml_document document_;
    std::int32_t channelCount_;
    double nominalSrate_;
    int channelFormat_;
    double createdAt_ = 0.0;
};

// Name of a channel format as the <channel_format> element writes it; empty for an unknown one.
std::string_view channelFormatName(int format);

}  // namespace ostrelle::lsl
