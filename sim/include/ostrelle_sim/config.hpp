#pragma once
// What a simulated headset is and how it misbehaves; read from the simulator's JSON description.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ostrelle_sim/gatt_layout.hpp"

namespace ostrelle::sim {

enum class Family { Strova, Pavik, Drussel };

const char* familyName(Family family);  // "strova", "pavik", "drussel"
Family parseFamily(const std::string& text);

// Command keys used by the fault sets: the vendor command id (0x0314, ...), the firmware query 0x0005,
// or 0xF700 + the second byte of a two-byte command (0xF705, ...).
using CommandKey = std::uint16_t;
constexpr CommandKey twoByteKey(std::uint8_t command) { return static_cast<CommandKey>(0xF700 | command); }

// Where a command came in, and the links a headset serves: the main model's RFCOMM command channel, an RFCOMM
// data channel (the two-byte families take their commands there), the main model's GATT link.
enum class CommandChannel { Framed, DataChannel, Gatt };
const char* channelName(CommandChannel channel);  // "framed", "data", "gatt"
// "command" or "framed", "data", "gatt"; throws std::invalid_argument.
CommandChannel parseChannelName(const std::string& text);

struct CommandSelection {
    bool all = false;
    std::set<CommandKey> keys;
    bool contains(CommandKey key) const { return all || keys.count(key) != 0; }
};

// How the answer to one command goes back. Applied in this order: withhold, fail, wrong id, truncate, then
// the copies (duplicate) and the cut of each copy (splitAt); the delay counts from the command's arrival.
struct AnswerShape {
    std::optional<std::chrono::milliseconds> delay;  // replaces the global answer delay for this command
    bool withhold = false;
    bool fail = false;                    // the failure status and no data
    std::optional<std::size_t> truncate;  // keep only the first N bytes
    std::optional<CommandKey> wrongId;    // the id the answer carries instead of the command's own
    bool duplicate = false;               // the answer goes out twice
    std::optional<std::size_t> splitAt;   // bytes [0, N) and [N, end) in receives of their own (not over GATT)
};

// Bytes written as they are on an RFCOMM channel, or sent over the GATT link as the value of one notification
// from `characteristic`: at once (or as soon as the channel is open, and over GATT once the client has subscribed
// to a characteristic that notifies), or right after the answer to one command that came in over the same radio
// link, RFCOMM or GATT (once; also when that answer is withheld, at the moment it would have gone out).
struct Injection {
    CommandChannel channel =
        CommandChannel::DataChannel;  // Framed (the main model's command channel), DataChannel or Gatt
    std::vector<std::uint8_t> bytes;
    std::optional<CommandKey> after;
    std::uint16_t characteristic = gatt_handle::kResponse;  // Gatt only: any handle, of the layout or not
};

// What a frame's counter does at frame number `at` (1-based, counted like dropEvery) and, with `every`, again
// every that many frames: Repeat carries the previous frame's counter, Jump adds `by` on top of the step of
// one, Reset starts again from 0. Later frames count on from there. The main model's counter is this count
// modulo 256; the two-byte families' timestamp offset is it times the frame period in milliseconds.
enum class CounterChange { Repeat, Jump, Reset };
struct CounterEvent {
    CounterChange change = CounterChange::Repeat;
    std::uint64_t at = 1;
    std::int64_t by = 0;
    std::uint64_t every = 0;
};

// Electrode contact as the main model's quality ratings see it. The four ratings shape the signals so that a
// window of two or more frames rates exactly so: for ref/DRL the mean |ref - DRL| (about 100, 450, 800,
// 1500), for a channel its peak-to-peak after the channel scale (52 or less, about 130, 230, 400). Railed, NaN and
// Infinite replace every sample (railed: 4095 for ref/DRL, 8388607 for a channel). The two-byte families
// take only Railed, NaN and Infinite; the ratings leave their signals as they are.
enum class Contact : std::uint8_t { Best, Good, Acceptable, Bad, Railed, NaN, Infinite };
const char* contactName(Contact contact);       // "best", "good", "acceptable", "bad", "railed", "nan", "infinite"
Contact parseContact(const std::string& text);  // throws std::invalid_argument

struct SignalContact {
    static constexpr std::size_t kChannels = 12;
    Contact refDrl = Contact::Best;             // the pair, rated together
    std::optional<Contact> ref, drl;            // one electrode alone: Railed, NaN or Infinite
    std::array<Contact, kChannels> channels{};  // channel 1 first; all Best
    static SignalContact all(Contact contact) {
        SignalContact result;
        result.refDrl = contact;
        result.channels.fill(contact);
        return result;
    }
};

// Faults of the main model's EEG-chunk notifications over Bluetooth LE. Chunk numbers count every chunk made on
// one GATT link, from 1, dropped ones included.
struct ChunkFaults {
    std::uint32_t dropEvery = 0;       // leave out every Nth chunk
    std::uint32_t duplicateEvery = 0;  // send every Nth chunk twice, back to back
    std::uint32_t swapEvery = 0;       // send every Nth chunk right after the next chunk that goes out
    std::uint32_t lengthEvery = 0;     // every Nth chunk's length byte says `length`, whatever its payload
    std::uint8_t length = 0;
    std::uint32_t extraEvery = 0;  // every Nth chunk carries `extraBytes` more payload bytes (0xEE), counted by
    std::size_t extraBytes = 0;    // its length byte up to 255
};

// The order of the two parts of a command's answer over GATT: the write's response and the notifications.
enum class GattAnswerOrder { ResponseFirst, NotificationFirst };

struct Faults {
    std::uint32_t dropEvery = 0;              // leave out every Nth data frame (the counter still moves on)
    std::uint32_t corruptEvery = 0;           // damage one byte of every Nth data frame
    bool splitFrames = false;                 // send each frame in two writes
    std::uint32_t delayEvery = 0;             // hold every Nth data frame back by frameDelay; the frames due
    std::chrono::milliseconds frameDelay{0};  // meanwhile wait behind it and follow in a burst
    bool splitResponses = false;              // send each command answer in two writes
    std::chrono::milliseconds responseDelay{0};
    CommandSelection withhold;           // commands left unanswered
    CommandSelection fail;               // commands answered with the failure status
    std::uint64_t closeAfterFrames = 0;  // close the data channel after this many frames (0 = never)
    std::set<int> refusedChannels;       // RFCOMM channels that refuse connections
    bool alreadyStreaming = false;       // the main model streams raw frames without being asked
    std::uint8_t gattWriteStatus = 0;    // status of every characteristic write (0 success)
    std::uint8_t descriptorWriteStatus = 0;
    bool requireAccess = false;  // writes fail with insufficient encryption until access is requested
    bool pairingFails = false;
    bool silentLink = false;  // Bluetooth LE requests get no answer at all

    // The GATT link.
    GattLayoutKind gattLayout = GattLayoutKind::Standard;
    std::map<std::uint16_t, std::uint8_t> writeStatusOf;  // per characteristic handle: replaces gattWriteStatus
    std::map<std::uint16_t, std::uint8_t>
        descriptorWriteStatusOf;             // per characteristic handle: replaces descriptorWriteStatus
    std::uint32_t servicesFailFirst = 0;     // the first N service discoveries of each link answer Unreachable
    std::set<Uuid> characteristicsFailFor;   // services whose characteristic discovery answers Unreachable
    std::uint64_t gattCloseAfterFrames = 0;  // close the link after this many metrics frames on it (0 = never)
    GattAnswerOrder gattAnswerOrder = GattAnswerOrder::ResponseFirst;
    ChunkFaults chunks;

    SignalContact contact;                      // what the electrodes' signals look like
    std::map<CommandKey, AnswerShape> answers;  // per-command answer shaping
    std::vector<CounterEvent> counterEvents;    // repeated, jumping or restarting frame counters
    std::uint32_t truncateFrameEvery = 0;       // cut every Nth data frame short
    std::size_t truncateFrameTo = 0;            // to this many bytes (0: half the frame)
    std::vector<std::size_t> splitFramesAt;     // write every frame in pieces cut at these offsets
    std::chrono::microseconds frameJitter{0};   // each frame up to this much late, from the seed
    // Between the pieces of a cut write (answers and frames) the simulator waits until the reader has taken the
    // bytes before, at most this long in real time.
    std::chrono::milliseconds splitPause{100};
    std::chrono::milliseconds commandQuiet{50};  // a partial command this long without more bytes is dropped (0: never)
    // Taken over by the headset's injection queue when the faults are set; never kept in the switches.
    std::vector<Injection> inject;
};

struct HeadsetConfig {
    Family family = Family::Strova;
    std::uint64_t address = 0;  // 48-bit Bluetooth address
    std::string name;           // raw name bytes, not necessarily valid UTF-8
    bool osConnected = true;
    bool rfcomm = true;
    bool ble = false;        // main model only
    int commandChannel = 1;  // main model's command channel
    int dataChannel = 0;     // 0: the family's usual channel (25 for the main model, 6 for the others)
    float batteryLevel = 87.0f;
    int connectedCount = 1;
    std::string firmwareVersion = "1.4.2";
    std::uint64_t seed = 1;
    std::uint32_t clockSeconds = 1'700'000'000;
    std::int16_t utcOffsetMinutes = 0;
    bool paired = true;
    double metricsRateHz = 4.0;        // 128-byte metrics frames per second
    std::size_t chunkPayload = 60;     // payload bytes per EEG chunk notification
    std::uint16_t sessionId = 0x1234;  // the stored session the headset reports
    bool sessionStored = true;
    Faults faults;

    int effectiveDataChannel() const { return dataChannel != 0 ? dataChannel : (family == Family::Strova ? 25 : 6); }
};

struct SimulatorConfig {
    std::vector<HeadsetConfig> headsets;
};

// One headset of each family, named after its family: the main model at 02:0E:57:00:00:01 serves RFCOMM and
// Bluetooth LE (raw and metrics sessions), the others RFCOMM at 02:0E:57:00:00:02 and 02:0E:57:00:00:03.
SimulatorConfig defaultSimulatorConfig();

// Throws std::invalid_argument naming the member at fault.
SimulatorConfig parseSimulatorConfig(const nlohmann::json& description);
// Members given replace the base's; "answers" entries replace one command's shape each (an empty object or
// null clears it, "answers": null clears all), "inject" adds to the queue.
Faults parseFaults(const nlohmann::json& description, Faults base = {});
SignalContact parseSignalContact(const nlohmann::json& description);
Injection parseInjection(const nlohmann::json& description);
// Refuses a headset the simulator cannot serve (a command channel on the data channel's number). Throws
// std::invalid_argument naming the member.
void validateHeadset(const HeadsetConfig& config);
nlohmann::json describeHeadset(const HeadsetConfig& config);

std::string formatAddress(std::uint64_t address);     // "00:1A:7D:DA:71:13"
std::uint64_t parseAddress(const std::string& text);  // throws std::invalid_argument

}  // namespace ostrelle::sim
