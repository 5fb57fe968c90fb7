#pragma once
// One headset family: the fixed facts of its data frames, the sizing and naming of its
// command responses, and the decoding of one data frame into a Packet.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "logging/repeat_limited_log.hpp"
#include "protocols/packet.hpp"

namespace ostrelle {

class Connection;
struct ReceivedChunk;

// One non-EEG channel of the family's LSL stream.
struct LslChannelDescription {
    std::string label;
    std::string unit;
    std::string type;

    bool operator==(const LslChannelDescription&) const = default;
};

class QuorvaneProtocol {
public:
    QuorvaneProtocol() = default;
    // `now` paces the lines about refused frames (tests move it by hand).
    explicit QuorvaneProtocol(std::function<RepeatGate::Clock::time_point()> now)
        : refusals_(std::chrono::seconds(1), std::move(now)) {}
    virtual ~QuorvaneProtocol() = default;
    QuorvaneProtocol(const QuorvaneProtocol&) = delete;
    QuorvaneProtocol& operator=(const QuorvaneProtocol&) = delete;

    virtual std::uint8_t getDataSyncByte() const = 0;
    virtual std::uint8_t getCommandSyncByte() const = 0;
    virtual std::size_t getHeaderSize() const = 0;
    virtual std::size_t getPayloadSize() const = 0;
    virtual std::size_t getLslChannelCount() const = 0;
    virtual std::size_t getEegChannelCount() const = 0;
    // Tried in list order by the classic-Bluetooth listener.
    virtual std::vector<std::int32_t> getRfcommChannels() const = 0;
    // The non-EEG channels of the LSL stream in sample order; a new list on every call.
    virtual std::vector<LslChannelDescription> getLslChannelDescriptions() const = 0;
    virtual std::uint8_t getAuxByte() const = 0;
    // How many leading bytes of a command response getCommandPacketSize needs.
    virtual std::uint8_t getCommandHeaderSize() const = 0;
    virtual double getNominalSampleRate() const = 0;
    virtual std::string getName() const = 0;
    // Decodes exactly one frame. On success stores the new packet and answers true; a refused
    // frame is logged, answers false and leaves packet untouched.
    virtual bool parsePacket(std::span<const std::uint8_t> frame, std::shared_ptr<Packet>& packet,
                             Connection& connection, const ReceivedChunk& chunk) = 0;
    virtual bool getAuxFlag() const = 0;
    // Total length of the response that begins with data: 0 = need more bytes, -1 = unknown.
    virtual std::int32_t getCommandPacketSize(std::span<const std::uint8_t> data) const = 0;
    // The response's name, or empty when it is not recognised.
    virtual std::string getCommandType(std::span<const std::uint8_t> data) const = 0;

    std::size_t getPacketSize() const { return getHeaderSize() + getPayloadSize(); }
    // The value the length byte of a data frame must hold.
    std::uint8_t getDataLengthByte() const { return static_cast<std::uint8_t>(getPacketSize() - getHeaderSize()); }

protected:
    // Why frames were refused: a stream of bytes of another family would otherwise log a line for
    // nearly every byte.
    mutable RepeatLimitedLog refusals_;
};

}  // namespace ostrelle
