#pragma once
// What the two 125 Hz families share: frame facts, the response tables and one decoding
// algorithm over two frame layouts.
#include "protocols/quorvane_protocol.hpp"

namespace ostrelle {

class MotionProtocol : public QuorvaneProtocol {
public:
    using QuorvaneProtocol::QuorvaneProtocol;

    std::uint8_t getDataSyncByte() const override { return 0xAA; }
    std::uint8_t getCommandSyncByte() const override { return 0xF6; }
    std::size_t getHeaderSize() const override { return 2; }
    std::vector<std::int32_t> getRfcommChannels() const override { return {6, 5, 1}; }
    std::uint8_t getAuxByte() const override { return 2; }
    std::uint8_t getCommandHeaderSize() const override { return 3; }
    double getNominalSampleRate() const override { return 125.0; }
    bool getAuxFlag() const override { return false; }

    bool parsePacket(std::span<const std::uint8_t> frame, std::shared_ptr<Packet>& packet, Connection& connection,
                     const ReceivedChunk& chunk) override;
    std::string getCommandType(std::span<const std::uint8_t> data) const override;

protected:
    // "Pavik" or "Drussel", for the unknown-response line.
    virtual std::string familyWord() const = 0;
    // The line for a frame whose length byte is wrong, which may show the byte; such lines are limited
    // together as kInvalidLengthKind, whatever byte they show.
    virtual std::string invalidLengthMessage(std::uint8_t received) const = 0;
    static constexpr const char* kInvalidLengthKind = "Invalid data length byte.";
    // A new packet holding every field of a checked frame.
    virtual std::shared_ptr<Packet> decodeFields(std::span<const std::uint8_t> frame, std::uint8_t checksum) const = 0;

    // The checksum a frame must carry: the two's complement of the length and payload bytes.
    std::uint8_t expectedChecksum(std::span<const std::uint8_t> frame) const;
};

}  // namespace ostrelle
