#pragma once
// What a simulated headset is and how it misbehaves; read from the simulator's JSON description.
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ostrelle::sim {

enum class Family { Strova, Pavik, Drussel };

const char* familyName(Family family);  // "strova", "pavik", "drussel"
Family parseFamily(const std::string& text);

// Command keys used by the fault sets: the vendor command id (0x0314, ...), the firmware query 0x0005,
// or 0xF700 + the second byte of a two-byte command (0xF705, ...).
using CommandKey = std::uint16_t;
constexpr CommandKey twoByteKey(std::uint8_t command) { return static_cast<CommandKey>(0xF700 | command); }

struct CommandSelection {
    bool all = false;
    std::set<CommandKey> keys;
    bool contains(CommandKey key) const { return all || keys.count(key) != 0; }
};

struct Faults {
    std::uint32_t dropEvery = 0;         // leave out every Nth data frame (the counter still moves on)
    std::uint32_t corruptEvery = 0;      // damage one byte of every Nth data frame
    bool splitFrames = false;            // send each frame in two writes
    std::uint32_t delayEvery = 0;        // hold every Nth data frame back by frameDelay; the frames due
    std::chrono::milliseconds frameDelay{0};  // meanwhile wait behind it and follow in a burst
    bool splitResponses = false;         // send each command answer in two writes
    std::chrono::milliseconds responseDelay{0};
    CommandSelection withhold;           // commands left unanswered
    CommandSelection fail;               // commands answered with the failure status
    std::uint64_t closeAfterFrames = 0;  // close the data channel after this many frames (0 = never)
    std::set<int> refusedChannels;       // RFCOMM channels that refuse connections
    bool alreadyStreaming = false;       // the main model streams raw frames without being asked
    std::uint8_t gattWriteStatus = 0;    // status of every characteristic write (0 success)
    std::uint8_t descriptorWriteStatus = 0;
    bool requireAccess = false;          // writes fail with insufficient encryption until access is requested
    bool pairingFails = false;
    bool silentLink = false;             // Bluetooth LE requests get no answer at all
};

struct HeadsetConfig {
    Family family = Family::Strova;
    std::uint64_t address = 0;  // 48-bit Bluetooth address
    std::string name;           // raw name bytes, not necessarily valid UTF-8
    bool osConnected = true;
    bool rfcomm = true;
    bool ble = false;           // main model only
    int commandChannel = 1;     // main model's command channel
    int dataChannel = 0;        // 0: the family's usual channel (25 for the main model, 6 for the others)
    float batteryLevel = 87.0f;
    int connectedCount = 1;
    std::string firmwareVersion = "1.4.2";
    std::uint64_t seed = 1;
    std::uint32_t clockSeconds = 1'700'000'000;
    std::int16_t utcOffsetMinutes = 0;
    bool paired = true;
    double metricsRateHz = 4.0;         // 128-byte metrics frames per second
    std::size_t chunkPayload = 60;      // payload bytes per EEG chunk notification
    std::uint16_t sessionId = 0x1234;   // the stored session the headset reports
    bool sessionStored = true;
    Faults faults;

    int effectiveDataChannel() const { return dataChannel != 0 ? dataChannel : (family == Family::Strova ? 25 : 6); }
};

struct SimulatorConfig {
    std::vector<HeadsetConfig> headsets;
};

// One headset of each family over RFCOMM and a main model over Bluetooth LE, named after their families.
SimulatorConfig defaultSimulatorConfig();

// Throws std::invalid_argument naming the member at fault.
SimulatorConfig parseSimulatorConfig(const nlohmann::json& description);
Faults parseFaults(const nlohmann::json& description, Faults base = {});
nlohmann::json describeHeadset(const HeadsetConfig& config);

std::string formatAddress(std::uint64_t address);  // "00:1A:7D:DA:71:13"
std::uint64_t parseAddress(const std::string& text);  // throws std::invalid_argument

}  // namespace ostrelle::sim
