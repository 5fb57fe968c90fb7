#include "device_api/packet_batch_json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "ostrelle_callbacks.h"
#include "protocols/json_float_text.hpp"

namespace ostrelle {
namespace {

// The text is written directly, byte for byte what nlohmann::json's dump() makes of the same
// fields: no spaces, members in ascending byte order of their keys, integers in decimal, floats
// as the library writes them widened to double ("1.0", "0.10000000149011612", "1.52587890625e-05",
// by json_float_text), "null" for a value that is not finite, and texts escaped by the library.

// Bytes the serializer copies as they are (it escapes '"', '\\' and control characters, and checks
// anything beyond ASCII for valid UTF-8).
constexpr std::array<bool, 256> kCopiedAsIs = [] {
    std::array<bool, 256> copied{};
    for (std::size_t byte = 0x20; byte < 0x80; ++byte) copied[byte] = byte != '"' && byte != '\\';
    return copied;
}();

bool needsNoEscaping(std::string_view text) {
    bool plain = true;
    for (const char c : text) plain &= kCopiedAsIs[static_cast<unsigned char>(c)];  // no branch per byte
    return plain;
}

void appendString(std::string& out, std::string_view text) {
    if (needsNoEscaping(text)) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += nlohmann::json(std::string(text)).dump();  // the library's escaping and UTF-8 errors
    }
}

void appendInteger(std::string& out, std::int32_t value) {
    std::array<char, 16> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), static_cast<std::size_t>(written.ptr - digits.data()));
}

void appendFloat(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    std::array<char, json_float_text::kBufferSize> text;
    out.append(text.data(), json_float_text::write(text.data(), value));
}

// Streams a packet's fields as the members of one object while their keys come in ascending order
// and need no escaping; notes when they do not, and writes nothing more.
class StreamedObject final : public FieldSink {
public:
    explicit StreamedObject(std::string& out) : out_(out), start_(out.size()) { out_ += '{'; }

    void integerField(std::string_view key, std::int32_t value) override {
        if (beginMember(key)) appendInteger(out_, value);
    }
    void floatField(std::string_view key, float value) override {
        if (beginMember(key)) appendFloat(out_, value);
    }
    void textField(std::string_view key, std::string_view value) override {
        if (beginMember(key)) appendString(out_, value);
    }

    // Closes the object; false, with out as it was before the object, when it had to stop.
    bool finish() {
        if (!streaming_) {
            out_.resize(start_);
            return false;
        }
        out_ += '}';
        return true;
    }

private:
    bool beginMember(std::string_view key) {
        if (!streaming_) return false;
        const bool firstMember = out_.size() == start_ + 1;
        if (!needsNoEscaping(key) || (!firstMember && !(previousKey() < key))) {
            streaming_ = false;
            return false;
        }
        if (!firstMember) out_ += ',';
        out_ += '"';
        previousKeyStart_ = out_.size();
        previousKeyLength_ = key.size();
        out_ += key;
        out_ += "\":";
        return true;
    }

    // The text between the previous key's quotes (it needed no escaping).
    std::string_view previousKey() const {
        return std::string_view(out_).substr(previousKeyStart_, previousKeyLength_);
    }

    std::string& out_;
    const std::size_t start_;
    std::size_t previousKeyStart_ = 0;
    std::size_t previousKeyLength_ = 0;
    bool streaming_ = true;
};

// For fields that come out of order: sorted by key first.
void appendSortedObject(std::string& out, const Packet& packet) {
    const FieldMap fields = packet.toFieldMap();
    const std::map<std::string_view, const PacketField*> sorted = [&] {
        std::map<std::string_view, const PacketField*> byKey;
        for (const auto& [key, value] : fields) byKey.emplace(key, &value);
        return byKey;
    }();
    out += '{';
    bool first = true;
    for (const auto& [key, value] : sorted) {
        if (!first) out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        std::visit(
            [&](const auto& field) {
                using Field = std::decay_t<decltype(field)>;
                if constexpr (std::is_same_v<Field, std::int32_t>) {
                    appendInteger(out, field);
                } else if constexpr (std::is_same_v<Field, float>) {
                    appendFloat(out, field);
                } else {
                    appendString(out, field);
                }
            },
            *value);
    }
    out += '}';
}

void appendObject(std::string& out, const Packet& packet) {
    StreamedObject object(out);
    packet.writeFields(object);
    if (!object.finish()) appendSortedObject(out, packet);
}

}  // namespace

std::string buildPacketBatchJson(const std::vector<std::shared_ptr<Packet>>& packets) {
    std::string text = "[";
    bool first = true;
    for (const auto& packet : packets) {
        if (!packet) continue;
        if (first) {
            appendObject(text, *packet);
            // Packets of a batch are alike: room for the rest, a quarter more than the first each
            // (numbers vary in length).
            text.reserve(text.size() * 5 / 4 * (packets.size() + 1));
            first = false;
        } else {
            text += ',';
            appendObject(text, *packet);
        }
    }
    text += ']';
    return text;
}

void sendSubscriberBatch(const std::string& deviceId, const std::vector<std::shared_ptr<Packet>>& packets) {
    const std::string text = buildPacketBatchJson(packets);
    on_device_data_update(deviceId.c_str(), text.c_str());
}

}  // namespace ostrelle
