// The batch text is written directly; these compare it byte for byte with what nlohmann::json's
// dump() makes of the same fields, the way the batch text used to be built.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "device_api/packet_batch_json.hpp"
#include "fields_packet.hpp"
#include "protocols/drussel_data_packet.hpp"
#include "protocols/pavik_data_packet.hpp"
#include "protocols/strova_data_packet.hpp"
#include "protocols/strova_p2_data_packet.hpp"

namespace ostrelle {
namespace {

using ostrelle_test::FieldsPacket;
using Batch = std::vector<std::shared_ptr<Packet>>;

// The batch text as a JSON document: an object per packet from its field map, floats as double.
std::string referenceBatchJson(const Batch& packets) {
    // Starts as an explicit array, because a default json value is null and an empty batch would
    // then read "null" instead of "[]".
    nlohmann::json array = nlohmann::json::array();
    for (const auto& packet : packets) {
        // A null packet leaves no trace in the text, not even a "null" element.
        if (!packet) continue;
        // Explicitly an object for the same reason: a packet without fields must read "{}".
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, field] : packet->toFieldMap()) {
            // The key is a structured binding, so the lambda captures it through an initializer,
            // which also works where structured bindings cannot be captured directly.
            std::visit(
                [&object, &key = key](const auto& value) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, float>) {
                        // The text shows the digits of the widened value: 1e-5f becomes
                        // 9.999999747378752e-06, not 1e-05.
                        object[key] = static_cast<double>(value);
                    } else {
                        object[key] = value;
                    }
                },
                field);
        }
        array.push_back(std::move(object));
    }
    // The dump sorts each object's keys by their bytes, writes NaN and the infinities as null, and
    // throws type_error on invalid UTF-8. The direct writer is held to all three.
    return array.dump();
}

void expectSameTextAsTheDocument(const Batch& batch) {
    EXPECT_EQ(buildPacketBatchJson(batch), referenceBatchJson(batch));
}

// Both zeros, the smallest subnormal and normal floats, the largest ones, and values on both sides
// of the change to exponent form: 1e15f is really 999999986991104 and is written in full, while
// 1e16f gets an exponent. 16777217 is not a float and rounds to 16777216.
constexpr float kFloatEdges[] = {0.0f,
                                 -0.0f,
                                 1.0f,
                                 -1.0f,
                                 0.1f,
                                 -3.14159265f,
                                 1e-5f,
                                 0.000123f,
                                 1e-45f,
                                 1.17549435e-38f,
                                 3.4028235e38f,
                                 -3.4028235e38f,
                                 123456789.0f,
                                 1e15f,
                                 1e16f,
                                 1e17f,
                                 16777217.0f,
                                 0.5f,
                                 2.5e-7f,
                                 std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
// 9 and 10 sit where the digit count changes, and the minimum's magnitude does not fit in 32 bits.
constexpr std::int32_t kIntegerEdges[] = {
    0, -1, 1, 9, 10, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 255, -128};
// Before 1970, the epoch, an ordinary moment and one in a later century; elapsed times alike.
constexpr std::int64_t kTickEdges[] = {-15'000, 0, 17'000'000'000'000'429, 40'000'000'000'000'000};

// Packets of every family with the edge value at position i of each list.
Batch edgePackets(std::size_t i) {
    // The lists differ in length, so each index wraps by itself. For i = 10, f is the largest
    // float, g is 0.5, n is -1, mirrored is 0 and t is the third tick value.
    const float f = kFloatEdges[i % std::size(kFloatEdges)];
    const float g = kFloatEdges[(i + 7) % std::size(kFloatEdges)];
    const std::int32_t n = kIntegerEdges[i % std::size(kIntegerEdges)];
    // The edge mirrored: ~n is -n - 1, in range for every n (-n is not for the minimum).
    const std::int32_t mirrored = ~n;
    const std::int64_t t = kTickEdges[i % std::size(kTickEdges)];

    auto strova = std::make_shared<ProtocolStrovaDataPacket>();
    strova->bluetoothTimestamp = t;
    strova->epochTimestamp = kTickEdges[(i + 1) % std::size(kTickEdges)];
    // The narrowing casts wrap, so the integer edges reach small fields too: -1 becomes 255 here
    // and 65535 in the checksum.
    strova->eventId = static_cast<std::uint8_t>(n);
    strova->counter = static_cast<std::uint8_t>(i);
    strova->ref = f;
    strova->drl = g;
    strova->rawEeg.fill(f);
    // One channel differs from the rest, so a value written under the wrong channel's key can
    // show.
    strova->rawEeg[3] = g;
    strova->checksum = static_cast<std::uint16_t>(n);
    strova->lslCumulativeCounter = n;
    strova->csvCumulativeCounter = mirrored;
    // Odd positions set the type and even ones keep the default, so both forms are compared.
    if (i % 2 == 1) strova->packetType = "sensorQuality";

    auto pavik = std::make_shared<ProtocolPavikDataPacket>();
    pavik->bluetoothTimestamp = t;
    pavik->timestampOffset = n;
    pavik->ref = g;
    pavik->rawEeg.fill(f);
    pavik->accelerometerX = n;
    pavik->gyroscopeZ = mirrored;
    pavik->eventMarker = static_cast<std::uint8_t>(i);

    auto drussel = std::make_shared<ProtocolDrusselDataPacket>();
    drussel->epochTimestamp = t;
    drussel->rawEeg.fill(g);
    drussel->heartRate = f;
    drussel->contactMicrophoneCh1 = g;
    drussel->contactMicrophoneCh2 = -f;
    drussel->gyroscopeY = n;

    std::array<std::uint8_t, ProtocolStrovaP2DataPacket::kFrameSize> frame{};
    // The focus goes into the otherwise zero frame as raw bits, lowest byte first whatever the
    // host's byte order: 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
    const auto focusBits = std::bit_cast<std::uint32_t>(f);
    for (std::size_t b = 0; b < 4; ++b) {
        frame[ProtocolStrovaP2DataPacket::kFocusOffset + b] = static_cast<std::uint8_t>(focusBits >> (8 * b));
    }
    auto metrics = std::make_shared<ProtocolStrovaP2DataPacket>(frame, t);
    return {strova, pavik, drussel, metrics};
}

TEST(PacketBatchJson, EveryFamilyWithEdgeValuesGivesTheDocumentsText) {
    // The float list is the longest, so one pass over it also reaches each integer and tick edge.
    for (std::size_t i = 0; i < std::size(kFloatEdges); ++i) {
        SCOPED_TRACE(i);
        expectSameTextAsTheDocument(edgePackets(i));
    }
}

TEST(PacketBatchJson, RandomFloatBitsGiveTheDocumentsText) {
    // The standard fixes this generator's output for a given seed, so a failing batch comes back
    // on the next run. About one bit pattern in 256 is a NaN or an infinity, so nulls are mixed in
    // with the numbers.
    std::mt19937 random(20240611);
    Batch batch;
    for (int i = 0; i < 2000; ++i) {
        auto packet = std::make_shared<ProtocolStrovaDataPacket>();
        packet->ref = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        packet->drl = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        for (float& value : packet->rawEeg) value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        batch.push_back(packet);
    }
    expectSameTextAsTheDocument(batch);
}

TEST(PacketBatchJson, AMainModelPacketReadsExactly) {
    auto packet = std::make_shared<ProtocolStrovaDataPacket>();
    // A tick is 100 ns: 17'000'000'000'000'000 ticks are 1'700'000'000 s, and the added 429'000
    // are 42.9 ms, cut to .042 and not rounded up.
    packet->bluetoothTimestamp = 17'000'000'000'000'000 + 429'000;  // TZ=UTC
    // An elapsed time of 1234.5678901 s, which is 20 min 34.567 s after the cut to milliseconds.
    packet->epochTimestamp = 12'345'678'901;
    packet->counter = 7;
    packet->ref = 1.0f;
    packet->drl = 1e-5f;
    for (std::size_t i = 0; i < packet->rawEeg.size(); ++i) packet->rawEeg[i] = static_cast<float>(i) * 0.5f;
    packet->checksum = 513;
    packet->lslCumulativeCounter = -2;
    packet->csvCumulativeCounter = 40;
    // Compared with a literal and not with the reference, so a change that alters both texts alike
    // still fails. Keys go by bytes, which puts ch10RawEEG before ch1RawEEG ('0' sorts before
    // 'R'), and a packet with the default type has no packetType key.
    EXPECT_EQ(buildPacketBatchJson({packet}),
              R"([{"bluetoothTimestamp":"2023-11-14T22:13:20.042","ch10RawEEG":4.5,"ch11RawEEG":5.0,)"
              R"("ch12RawEEG":5.5,"ch1RawEEG":0.0,"ch2RawEEG":0.5,"ch3RawEEG":1.0,"ch4RawEEG":1.5,"ch5RawEEG":2.0,)"
              R"("ch6RawEEG":2.5,"ch7RawEEG":3.0,"ch8RawEEG":3.5,"ch9RawEEG":4.0,"checksum":513,"counter":7,)"
              R"("csvCumulativeCounter":40,"drl":9.999999747378752e-06,"epochTimestamp":"00:20:34.567",)"
              R"("eventId":0,"featureStatus":0,"lslCumulativeCounter":-2,"ref":1.0}])");
}

// Fields in any order and of any text: keys and texts that need escaping, keys out of order, and
// values that are not finite.
TEST(PacketBatchJson, AnyFieldsGiveTheDocumentsText) {
    std::string everyAsciiByte;
    for (int c = 1; c < 0x80; ++c) everyAsciiByte += static_cast<char>(c);
    // The second map mixes an empty key, prefixes of one another and both letter cases; sorted by
    // bytes it reads "", B, _, a, ab, abc, b, ~. In the fifth, "é" must come after "zz", which
    // holds only if bytes compare as unsigned.
    const std::vector<FieldMap> maps{
        {},
        {{"", 1}, {"b", 2}, {"B", 3}, {"a", 4}, {"ab", 5}, {"abc", 6}, {"_", 7}, {"~", 8}},
        {{"text", everyAsciiByte}, {"empty", std::string()}, {"controls", std::string("\n\t\b\f\r\x01\x1f\x7f")}},
        {{"quote", std::string("\"\\/")}, {"utf8", std::string("é 日本 \xF0\x9F\x98\x80")}},
        {{"a\"b", 1}, {"new\nline", 2.5f}, {"é", std::string("x")}, {"zz", 0}},
        {{"nan", std::numeric_limits<float>::quiet_NaN()},
         {"inf", std::numeric_limits<float>::infinity()},
         {"-inf", -std::numeric_limits<float>::infinity()},
         {"tiny", 1e-45f}},
    };
    Batch batch;
    for (const auto& map : maps) {
        SCOPED_TRACE(referenceBatchJson({std::make_shared<FieldsPacket>(map)}));
        expectSameTextAsTheDocument({std::make_shared<FieldsPacket>(map)});
        batch.push_back(std::make_shared<FieldsPacket>(map));
        // Nulls between the packets and at the end check that a skipped one leaves no stray comma.
        batch.push_back(nullptr);
    }
    expectSameTextAsTheDocument(batch);
    // No packets and nothing but a null packet both give "[]".
    expectSameTextAsTheDocument({});
    expectSameTextAsTheDocument({nullptr});
}

TEST(PacketBatchJson, InvalidUtf8FailsWithTheLibrarysError) {
    // A lead byte with nothing after it, a byte that UTF-8 never uses, placed in a key, and a
    // three-byte character cut after two bytes with more text behind it.
    const std::vector<FieldMap> maps{
        {{"t", std::string("\xC3")}},
        {{"a", 1}, {"\xFF", 2}},
        {{"t", std::string("ok \xE6\x97 cut")}},
    };
    for (const auto& map : maps) {
        // The valid packet comes first, so the error has to surface after part of the batch was
        // already handled.
        const Batch batch{std::make_shared<ProtocolStrovaDataPacket>(), std::make_shared<FieldsPacket>(map)};
        std::string expected;
        try {
            // Only the throw matters here; the text is dropped.
            referenceBatchJson(batch);
        } catch (const nlohmann::json::type_error& error) {
            expected = error.what();
        }
        // Without an error from the reference there is nothing to compare with, so the test stops
        // here.
        ASSERT_FALSE(expected.empty());
        try {
            buildPacketBatchJson(batch);
            ADD_FAILURE() << "accepted " << expected;
        } catch (const nlohmann::json::type_error& error) {
            // The library's message names the offending byte and its index, so the direct writer
            // has to match those details as well as the exception type.
            EXPECT_EQ(error.what(), expected);
        }
    }
}

}  // namespace
}  // namespace ostrelle
