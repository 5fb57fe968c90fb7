/*
 * Builds a stream's XML description in the constructor, then edits, serialises and queries it. The
 * constructor checks the identity before it appends the elements, with placeholders for the
 * creation time, uid, addresses and ports that the setters can fill in later. Channel count, rate,
 * format and creation time are also plain members, so their getters parse nothing; setField()
 * changes the document alone. Nothing here locks, so threads sharing an object must keep changes
 * apart from reads.
 */
#include "stream_info.hpp"

#include <array>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "text_util.hpp"

namespace ostrelle::lsl {
namespace {

// The index is the format number, so the order matters: 2 is "double64".
constexpr std::array<std::string_view, 8> kFormatNames = {"undefined", "float32", "double64", "string",
                                                          "int32",     "int16",   "int8",     "int64"};

std::string serialise(const pugi::xml_document& document) {
    std::ostringstream out;
    document.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

}  // namespace

std::string_view channelFormatName(int format) {
    // Format 0 has a table entry but counts as unknown here, which makes the constructor refuse
    // it.
    if (format < 1 || format >= static_cast<int>(kFormatNames.size())) return {};
    return kFormatNames[static_cast<std::size_t>(format)];
}

StreamInfo::StreamInfo(const StreamIdentity& identity, std::string_view sessionId, std::string_view hostname)
    : channelCount_(identity.channelCount),
      nominalSrate_(identity.nominalSrate),
      channelFormat_(identity.channelFormat) {
    if (identity.name.empty()) throw std::invalid_argument("The name of a stream must be non-empty.");
    if (identity.channelCount < 0) throw std::invalid_argument("The channel_count of a stream must be nonnegative.");
    // The negated comparison also refuses NaN, for which >= is false.
    if (!(identity.nominalSrate >= 0.0) || std::isinf(identity.nominalSrate))
        throw std::invalid_argument("The nominal sampling rate of a stream must be nonnegative and finite.");
    if (channelFormatName(identity.channelFormat).empty())
        throw std::invalid_argument("The stream's channel_format must be a valid channel format.");

    pugi::xml_node root = document_.append_child("info");
    auto add = [&root](const char* element, std::string_view value) {
        pugi::xml_node node = root.append_child(element);
        // Copied into a string because a view need not end in the null character that set() relies
        // on. An empty value leaves the element without a text node.
        if (!value.empty()) node.text().set(std::string(value).c_str());
    };
    add("name", identity.name);
    add("type", identity.type);
    add("channel_count", std::to_string(identity.channelCount));
    add("channel_format", channelFormatName(identity.channelFormat));
    add("source_id", identity.sourceId);
    add("nominal_srate", formatDouble(identity.nominalSrate));
    // 110 / 100.0 is written as 1.100000000000000.
    add("version", formatDouble(kProtocolVersion / 100.0));
    add("created_at", formatDouble(0.0));
    add("uid", "");
    add("session_id", sessionId);
    add("hostname", hostname);
    add("v4address", "");
    add("v4data_port", "0");
    add("v4service_port", "0");
    add("v6address", "");
    add("v6data_port", "0");
    add("v6service_port", "0");
    add("desc", "");
}

StreamInfo::StreamInfo(const StreamInfo& other)
    : channelCount_(other.channelCount_),
      nominalSrate_(other.nominalSrate_),
      channelFormat_(other.channelFormat_),
      createdAt_(other.createdAt_) {
    // An xml_document cannot be copied, so reset() clones the tree; nodes taken from other go on
    // referring to other.
    document_.reset(other.document_);
}

// An element that is missing or has no text reads as an empty string, not as null.
const char* StreamInfo::field(const char* element) const { return info().child_value(element); }

void StreamInfo::setField(const char* element, std::string_view value) {
    pugi::xml_node node = info().child(element);
    // Removes nested elements along with the text, so using this on "desc" would drop the metadata
    // tree. An element that does not exist gives a null node, on which these calls do nothing.
    node.remove_children();
    if (!value.empty()) node.text().set(std::string(value).c_str());
}

void StreamInfo::setCreatedAt(double clockSeconds) {
    createdAt_ = clockSeconds;
    setField("created_at", formatDouble(clockSeconds));
}

void StreamInfo::setPorts(std::uint16_t dataPort, std::uint16_t servicePort) {
    setField("v4data_port", std::to_string(dataPort));
    setField("v4service_port", std::to_string(servicePort));
}

std::string StreamInfo::shortinfoXml() const {
    pugi::xml_document shortinfo;
    // Stripping happens on a copy, since the stream has to keep its own metadata; the emptied desc
    // element stays in the result.
    shortinfo.reset(document_);
    shortinfo.child("info").child("desc").remove_children();
    return serialise(shortinfo);
}

std::string StreamInfo::fullinfoXml() const { return serialise(document_); }

bool StreamInfo::matches(std::string_view query) const {
    const std::string text(trim(query));
    if (text.empty()) return true;
    try {
        // A query that does not compile throws here, which the handler below turns into no match.
        const pugi::xpath_query compiled(text.c_str());
        // With info as context a query names its children directly, as in name='A' and
        // channel_count=8.
        return compiled.evaluate_boolean(pugi::xpath_node(info()));
    } catch (const pugi::xpath_exception&) {
        return false;
    }
}

}  // namespace ostrelle::lsl
