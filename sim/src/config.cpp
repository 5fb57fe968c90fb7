/*
 * Turns a JSON description into headset configurations and faults, and gives the names used in
 * that text back from the enum values. Small readers copy one member at a time into a target that
 * already holds its default or earlier value, so an absent member changes nothing. Larger parsers
 * build on them, and parseHeadset checks the finished configuration for conflicts between members.
 * Input that breaks a rule ends in std::invalid_argument with a message naming the member, so
 * callers have one kind of error to report for bad descriptions.
 */
#include "ostrelle_sim/config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "description_ranges.hpp"
#include "json_numbers.hpp"
#include "ostrelle_sim/bytes.hpp"

namespace ostrelle::sim {

using nlohmann::json;
namespace ranges = description_ranges;

// The name given here is one that parseChannelName accepts, so a printed channel can be read back.
const char* channelName(CommandChannel channel) {
    switch (channel) {
        case CommandChannel::Framed: return "framed";
        case CommandChannel::DataChannel: return "data";
        case CommandChannel::Gatt: return "gatt";
    }
    // Reached when the value matches no enumerator, as a cast number might. The switch has no
    // default, so a compiler can warn when a new enumerator lacks a case.
    return "framed";
}

// "command" and "framed" mean the same channel. The comparison is exact, so capitals are refused.
CommandChannel parseChannelName(const std::string& text) {
    if (text == "command" || text == "framed") return CommandChannel::Framed;
    if (text == "data") return CommandChannel::DataChannel;
    if (text == "gatt") return CommandChannel::Gatt;
    throw std::invalid_argument("unknown channel \"" + text + "\" (command, data or gatt)");
}

namespace {
// The values parseContact tries. A new contact needs an entry here as well as a case in
// contactName, or its name is refused when read.
constexpr Contact kContacts[] = {Contact::Best,   Contact::Good, Contact::Acceptable, Contact::Bad,
                                 Contact::Railed, Contact::NaN,  Contact::Infinite};
}  // namespace

const char* contactName(Contact contact) {
    switch (contact) {
        case Contact::Best: return "best";
        case Contact::Good: return "good";
        case Contact::Acceptable: return "acceptable";
        case Contact::Bad: return "bad";
        case Contact::Railed: return "railed";
        case Contact::NaN: return "nan";
        case Contact::Infinite: return "infinite";
    }
    return "best";
}

// Compares the text with what contactName returns, so the spelling of each name is kept in one
// place for both directions.
Contact parseContact(const std::string& text) {
    for (Contact contact : kContacts)
        if (text == contactName(contact)) return contact;
    throw std::invalid_argument("unknown contact \"" + text +
                                "\" (best, good, acceptable, bad, railed, nan or infinite)");
}

const char* familyName(Family family) {
    switch (family) {
        case Family::Strova: return "strova";
        case Family::Pavik: return "pavik";
        case Family::Drussel: return "drussel";
    }
    return "strova";
}

// Works like parseContact: a new family must join this list and get a case in familyName before a
// description can use it.
Family parseFamily(const std::string& text) {
    for (Family family : {Family::Strova, Family::Pavik, Family::Drussel})
        if (text == familyName(family)) return family;
    throw std::invalid_argument("unknown family \"" + text + "\" (strova, pavik or drussel)");
}

// Prints the low 48 bits, highest byte first, as two capital hex digits per byte. Bits above those
// 48 are left out of the text.
std::string formatAddress(std::uint64_t address) {
    return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", (address >> 40) & 0xFF, (address >> 32) & 0xFF,
                       (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

// Separators are skipped wherever they stand and are not required, so the count of twelve hex
// digits is what decides whether the text is an address. The first digit ends up in the highest
// four bits.
std::uint64_t parseAddress(const std::string& text) {
    std::uint64_t value = 0;
    int digits = 0;
    for (char c : text) {
        if (c == ':' || c == '-') continue;
        int nibble = -1;
        if (c >= '0' && c <= '9') nibble = c - '0';
        else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
        // A thirteenth digit is refused before it is shifted in, so the value stays within 48
        // bits.
        if (nibble < 0 || ++digits > 12) throw std::invalid_argument("bad address \"" + text + "\"");
        value = (value << 4) | static_cast<std::uint64_t>(nibble);
    }
    // Too few digits end here, including a text with none at all.
    if (digits != 12) throw std::invalid_argument("bad address \"" + text + "\"");
    return value;
}

namespace {

// A member's name as messages give it: "chunk_payload", or within another member "counter.at".
std::string memberPath(const std::string& owner, const char* key) {
    return owner.empty() ? std::string(key) : owner + "." + key;
}

// Any value a member's type holds (a number anywhere in that type's range).
template <typename T>
void read(const json& object, const char* key, T& target, const std::string& owner = {}) {
    const auto it = object.find(key);
    // An absent member leaves the target alone. The defaults of a new configuration and the faults
    // already in force both survive a partial description this way.
    if (it == object.end()) return;
    const std::string member = memberPath(owner, key);
    try {
        // The target is assigned after the conversion has succeeded, and a type error from the
        // JSON library is reported under the member's full path.
        target = CheckedValue<T>::from(*it, member);
    } catch (const json::exception&) {
        throw std::invalid_argument("member \"" + member + "\" has the wrong type");
    }
}

// A number within the member's own range.
template <typename T>
void readNumber(const json& object, const char* key, T& target, NumberRange<T> range, const std::string& owner = {}) {
    const auto it = object.find(key);
    if (it != object.end()) target = numberIn<T>(*it, memberPath(owner, key), range);
}

// A list of numbers, each within the range (target: a std::vector or std::set of them).
template <typename Numbers>
void readNumbers(const json& object, const char* key, Numbers& target,
                 NumberRange<typename Numbers::value_type> range) {
    const auto it = object.find(key);
    if (it == object.end()) return;
    if (!it->is_array()) throw wrongType(key, "a list");
    // The numbers are gathered apart from the target, so a bad item leaves the earlier list
    // intact. A good list replaces the earlier one and does not add to it.
    Numbers numbers;
    // Inserting at a position works for a vector and a set alike. In the vector it appends; in the
    // set it is a hint, and repeated numbers merge.
    for (const json& item : *it) numbers.insert(numbers.end(), numberIn(item, key, range));
    target = std::move(numbers);
}

// A duration in whole milliseconds, from 0 up to a bound far beyond any test's need.
void readMilliseconds(const json& object, const char* key, std::chrono::milliseconds& target,
                      const std::string& owner = {}) {
    // The count starts from the target's present value, so when the member is absent the same
    // duration is written back.
    std::int64_t count = target.count();
    readNumber(object, key, count, ranges::kMilliseconds, owner);
    target = std::chrono::milliseconds(count);
}

// Returns the exception for the caller to throw, so the throw stands in the calling function and
// its control flow stays plain.
std::invalid_argument memberError(const std::string& member, const std::string& problem) {
    return std::invalid_argument("member \"" + member + "\" " + problem);
}

// A command key as hex text ("0314", "F705") or as a number.
CommandKey parseKey(const json& value, const std::string& member) {
    // A JSON number is taken by its value, while text is read as hex. The number 788 and the text
    // "0314" are the same key, but the text "788" is key 0788.
    if (value.is_number()) return numberAs<CommandKey>(value, member);
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        std::uint32_t key = 0;
        // Four hex digits fill the 16 bits of a key. Shorter text is allowed and means leading
        // zeros.
        bool good = !text.empty() && text.size() <= 4;
        for (char c : text) {
            good = good && hexDigit(c) >= 0;
            // A character that is no hex digit counts as 0 here to keep the sum unsigned. That
            // does no harm, as good is false by then and the key is thrown away.
            key = key * 16 + static_cast<std::uint32_t>(std::max(hexDigit(c), 0));
        }
        if (good) return static_cast<CommandKey>(key);
    }
    throw memberError(member, "holds " + value.dump() + ", which is no command key");
}

// Bytes as hex text ("F6 02 F1", spaces allowed) or as a list of byte values.
std::vector<std::uint8_t> parseBytes(const json& value, const std::string& member) {
    std::vector<std::uint8_t> bytes;
    if (value.is_array()) {
        for (const json& entry : value) bytes.push_back(numberAs<std::uint8_t>(entry, member));
        return bytes;
    }
    if (!value.is_string()) throw memberError(member, "must be hex text or a list of bytes");
    // Digits are joined before they are paired, so spaces and colons may stand anywhere: "F 602"
    // gives the bytes F6 02. The test for an odd count therefore looks at digits alone.
    std::string digits;
    for (char c : value.get<std::string>()) {
        if (c == ' ' || c == ':') continue;
        if (hexDigit(c) < 0) throw memberError(member, "holds a character that is no hex digit");
        digits += c;
    }
    if (digits.size() % 2 != 0) throw memberError(member, "has an odd number of hex digits");
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
    return bytes;
}

// Makes a misspelled member an error, where it would otherwise be ignored and the test would run
// without its fault. Callers check that the value is an object first, since items() also walks
// lists.
void refuseUnknownMembers(const json& object, std::initializer_list<const char*> known, const std::string& owner) {
    for (const auto& member : object.items()) {
        const std::string& key = member.key();
        if (std::none_of(known.begin(), known.end(), [&](const char* name) { return key == name; }))
            throw memberError(owner, "has an unknown member \"" + key + "\"");
    }
}

// The text "all" sets a flag and leaves the key set empty. An empty list selects nothing, which
// lets a later description cancel an earlier selection.
CommandSelection parseSelection(const json& value, const char* key) {
    CommandSelection selection;
    if (value.is_string() && value.get<std::string>() == "all") {
        selection.all = true;
        return selection;
    }
    if (!value.is_array()) throw memberError(key, "must be \"all\" or a list");
    for (const json& entry : value) selection.keys.insert(parseKey(entry, key));
    return selection;
}

// Starts from a blank shape, not from the command's earlier one, so an entry must repeat the
// settings it wants to keep. The key is needed to derive a wrong id from the command's own.
AnswerShape parseAnswerShape(const json& object, CommandKey key, const std::string& owner) {
    if (!object.is_object()) throw memberError(owner, "must be an object");
    refuseUnknownMembers(object, {"delay_ms", "withhold", "fail", "truncate", "wrong_id", "duplicate", "split_at"},
                         owner);
    AnswerShape shape;
    // Presence matters here, not just the value. A delay of 0 overrides the general
    // response_delay_ms for this command, while an absent delay_ms leaves the general one in
    // force.
    if (object.contains("delay_ms")) {
        std::chrono::milliseconds delay{0};
        readMilliseconds(object, "delay_ms", delay, owner);
        shape.delay = delay;
    }
    read(object, "withhold", shape.withhold, owner);
    read(object, "fail", shape.fail, owner);
    read(object, "duplicate", shape.duplicate, owner);
    // A truncate of 0 cuts the answer to nothing, whereas an absent member leaves it whole, so the
    // optional is filled in when the member exists.
    if (object.contains("truncate")) {
        std::size_t truncate = 0;
        read(object, "truncate", truncate, owner);
        shape.truncate = truncate;
    }
    // A split_at of 0 also has a meaning of its own: shapeAnswer then keeps this answer in one
    // piece although split_responses is on.
    if (object.contains("split_at")) {
        std::size_t splitAt = 0;
        read(object, "split_at", splitAt, owner);
        shape.splitAt = splitAt;
    }
    if (const auto it = object.find("wrong_id"); it != object.end()) {
        // True asks for a derived id and false for none; another value is read as the id itself.
        // The increment stays within the last byte, so 03FF becomes 0300 and not 0400.
        if (it->is_boolean()) {
            // The command's own id with its last byte one higher: 0314 -> 0315, F705 -> F706.
            if (it->get<bool>()) shape.wrongId = static_cast<CommandKey>((key & 0xFF00) | ((key + 1) & 0x00FF));
        } else {
            shape.wrongId = parseKey(*it, owner + ".wrong_id");
        }
    }
    return shape;
}

// Returns the events in the order of the list. An entry must name its change, while "at", "by" and
// "every" keep the defaults of CounterEvent when absent.
std::vector<CounterEvent> parseCounterEvents(const json& value) {
    if (!value.is_array()) throw memberError("counter", "must be a list");
    std::vector<CounterEvent> events;
    for (const json& entry : value) {
        if (!entry.is_object()) throw memberError("counter", "lists a value that is no object");
        refuseUnknownMembers(entry, {"at", "change", "by", "every"}, "counter");
        CounterEvent event;
        std::string change;
        // An absent "change" leaves the text empty, so it ends in the same error as an unknown
        // one.
        read(entry, "change", change, "counter");
        if (change == "repeat") event.change = CounterChange::Repeat;
        else if (change == "jump") event.change = CounterChange::Jump;
        else if (change == "reset") event.change = CounterChange::Reset;
        else throw memberError("counter", "has a \"change\" that is not repeat, jump or reset");
        readNumber(entry, "at", event.at, ranges::kFrameNumber, "counter");
        readNumber(entry, "by", event.by, ranges::kCounterJump, "counter");
        read(entry, "every", event.every, "counter");
        events.push_back(event);
    }
    return events;
}

// A characteristic handle as a number or by its name ("response", "data", "battery_level", ...).
std::uint16_t parseCharacteristic(const json& value, const std::string& member) {
    // Text is looked up as a name, so a handle written as digits in quotes is not read as a number
    // here. parseStatusByCharacteristic converts such keys before it calls.
    if (value.is_number()) return numberAs<std::uint16_t>(value, member);
    if (value.is_string())
        if (const auto handle = characteristicHandleNamed(value.get<std::string>())) return *handle;
    throw memberError(member, "holds " + value.dump() + ", which is no characteristic handle or name");
}

// {"21": 2, "data": 3}: a GATT status per characteristic.
std::map<std::uint16_t, std::uint8_t> parseStatusByCharacteristic(const json& value, const std::string& member) {
    if (!value.is_object()) throw memberError(member, "must be an object of characteristics");
    std::map<std::uint16_t, std::uint8_t> statuses;
    for (const auto& [key, status] : value.items()) {
        // JSON object keys are text, so a key of digits has to be recognised as a handle number.
        // Five digits are enough for 65535 and far too few to overflow std::stoll; a longer run of
        // digits is looked up as a name.
        const bool number = !key.empty() && key.size() <= 5 &&
                            std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
        const std::uint16_t handle = parseCharacteristic(number ? json(std::stoll(key)) : json(key), member);
        // Two keys may give the same handle, once as a number and once as a name. The later one
        // wins, and as the library keeps keys sorted, a name starting with a letter comes after
        // the digits.
        statuses[handle] = numberAs<std::uint8_t>(status, member + "." + key);
    }
    return statuses;
}

std::set<Uuid> parseServiceUuids(const json& value, const std::string& member) {
    if (!value.is_array()) throw memberError(member, "must be a list of service UUIDs");
    std::set<Uuid> uuids;
    for (const json& entry : value) {
        // An entry that is not text becomes an absent UUID, so it is refused with the same message
        // as malformed text.
        const auto uuid = entry.is_string() ? parseUuid(entry.get<std::string>()) : std::nullopt;
        if (!uuid) throw memberError(member, "holds " + entry.dump() + ", which is no UUID");
        uuids.insert(*uuid);
    }
    return uuids;
}

// Takes the present chunk faults and returns them with the named members changed, so separate
// descriptions can switch on one chunk fault after another. To switch one off, its interval must
// be set to 0.
ChunkFaults parseChunkFaults(const json& value, ChunkFaults chunks) {
    if (!value.is_object()) throw memberError("chunks", "must be an object");
    refuseUnknownMembers(
        value, {"drop_every", "duplicate_every", "swap_every", "length_every", "length", "extra_every", "extra_bytes"},
        "chunks");
    read(value, "drop_every", chunks.dropEvery, "chunks");
    read(value, "duplicate_every", chunks.duplicateEvery, "chunks");
    read(value, "swap_every", chunks.swapEvery, "chunks");
    read(value, "length_every", chunks.lengthEvery, "chunks");
    read(value, "length", chunks.length, "chunks");
    read(value, "extra_every", chunks.extraEvery, "chunks");
    readNumber(value, "extra_bytes", chunks.extraBytes, ranges::kExtraChunkBytes, "chunks");
    return chunks;
}

// Reads one headset, starting from the defaults of HeadsetConfig. The family is settled first
// because the Bluetooth LE check depends on it, and the check of channels against each other waits
// until the faults have been read.
HeadsetConfig parseHeadset(const json& object) {
    if (!object.is_object()) throw std::invalid_argument("a headset must be an object");
    HeadsetConfig config;
    std::string family = "strova";
    read(object, "family", family);
    config.family = parseFamily(family);
    // There is no default address: when the member is absent the text stays empty and parseAddress
    // refuses it.
    std::string address;
    read(object, "address", address);
    config.address = parseAddress(address);
    read(object, "name", config.name);
    // Raw bytes take the place of "name" when both are given. They allow a name that is not valid
    // UTF-8, which JSON text cannot carry.
    if (const auto bytes = object.find("name_bytes"); bytes != object.end()) {
        std::vector<std::uint8_t> raw;
        read(object, "name_bytes", raw);
        config.name.assign(raw.begin(), raw.end());
    }
    read(object, "os_connected", config.osConnected);
    read(object, "rfcomm", config.rfcomm);
    read(object, "ble", config.ble);
    if (config.ble && config.family != Family::Strova)
        throw std::invalid_argument("only the strova family speaks Bluetooth LE");
    readNumber(object, "command_channel", config.commandChannel, ranges::kRfcommChannel);
    readNumber(object, "data_channel", config.dataChannel, ranges::kDataChannel);
    readNumber(object, "battery", config.batteryLevel, ranges::kBattery);
    readNumber(object, "connected_count", config.connectedCount, ranges::kConnectedCount);
    read(object, "firmware", config.firmwareVersion);
    read(object, "seed", config.seed);
    read(object, "clock_seconds", config.clockSeconds);
    read(object, "utc_offset_minutes", config.utcOffsetMinutes);
    read(object, "paired", config.paired);
    readNumber(object, "metrics_rate_hz", config.metricsRateHz, ranges::kMetricsRateHz);
    readNumber(object, "chunk_payload", config.chunkPayload, ranges::kChunkPayload);
    read(object, "session_id", config.sessionId);
    read(object, "session_stored", config.sessionStored);
    if (const auto faults = object.find("faults"); faults != object.end()) config.faults = parseFaults(*faults);
    // Comes last because it compares the injections in the faults with the links and channel
    // numbers read above.
    validateHeadset(config);
    return config;
}

}  // namespace

// Checks rules that span several members, which the single readers cannot see. The first is that
// two RFCOMM services of one headset must not share a channel number.
void validateHeadset(const HeadsetConfig& config) {
    // A framed command channel exists for the Strova family with RFCOMM on. For the other families
    // command_channel may equal the data channel, as it is not served.
    const bool commandChannel = config.family == Family::Strova && config.rfcomm;
    if (commandChannel && config.commandChannel == config.effectiveDataChannel())
        throw std::invalid_argument("member \"command_channel\" of " + formatAddress(config.address) + " is " +
                                    std::to_string(config.commandChannel) + ", the data channel's number");
    for (const Injection& injection : config.faults.inject) {
        // A gatt injection needs Bluetooth LE and a data injection needs RFCOMM. A framed one also
        // needs the command channel, so a Pavik headset with a framed injection is refused.
        const bool served = injection.channel == CommandChannel::Gatt
                                ? config.ble
                                : config.rfcomm && (injection.channel == CommandChannel::DataChannel || commandChannel);
        if (!served)
            throw memberError("inject", "names a channel " + formatAddress(config.address) + " does not serve");
    }
}

// A single name rates the whole signal. An object starts from the default SignalContact, so places
// it does not mention get the default, not the rating from an earlier description.
SignalContact parseSignalContact(const json& value) {
    const auto levelOf = [](const std::string& key, const json& entry) {
        if (!entry.is_string()) throw memberError("contact", "has \"" + key + "\" that is no contact name");
        // The inner error is caught and thrown again so that the message also says which member
        // held the bad name.
        try {
            return parseContact(entry.get<std::string>());
        } catch (const std::invalid_argument& e) {
            throw memberError("contact", "has \"" + key + "\": " + e.what());
        }
    };
    if (value.is_string()) return SignalContact::all(levelOf("contact", value));
    if (!value.is_object()) throw memberError("contact", "must be a contact name or an object");
    SignalContact contact;
    // "channels" first, so that the "chN" members override it whatever their order in the text.
    if (const auto it = value.find("channels"); it != value.end()) contact.channels.fill(levelOf("channels", *it));
    for (const auto& [key, entry] : value.items()) {
        const Contact level = levelOf(key, entry);
        // Applied before the loop. Handling it again here would overwrite "ch" members, since the
        // library walks keys in sorted order and "ch1" comes before "channels".
        if (key == "channels") continue;
        if (key == "ref_drl") {
            contact.refDrl = level;
        } else if (key == "ref" || key == "drl") {
            // A single electrode takes just the three failure states; the graded levels belong to
            // the pair and are refused here.
            if (level != Contact::Railed && level != Contact::NaN && level != Contact::Infinite)
                throw memberError(
                    "contact",
                    "has \"" + key + "\" that is not railed, nan or infinite (the pair's rating is \"ref_drl\")");
            (key == "ref" ? contact.ref : contact.drl) = level;
        } else {
            // Zero means no match. The key is compared with the exact text of each channel name,
            // so "ch0" and "ch01" are refused, while "ch3" gives 3 and sets index 2.
            std::size_t channel = 0;
            for (std::size_t k = 1; k <= SignalContact::kChannels; ++k)
                if (key == "ch" + std::to_string(k)) channel = k;
            if (channel == 0)
                throw memberError("contact",
                                  "has an unknown member \"" + key + "\" (ref_drl, ref, drl, channels, ch1 to ch12)");
            contact.channels[channel - 1] = level;
        }
    }
    return contact;
}

// Reads one injection. "bytes" is required, and the channel is the data channel unless named.
// Whether the headset serves that channel is not checked here but in validateHeadset, which knows
// the headset.
Injection parseInjection(const json& value) {
    if (!value.is_object()) throw memberError("inject", "must hold objects");
    refuseUnknownMembers(value, {"channel", "bytes", "after", "characteristic"}, "inject");
    Injection injection;
    std::string channel = "data";
    read(value, "channel", channel, "inject");
    try {
        injection.channel = parseChannelName(channel);
    } catch (const std::invalid_argument& e) {
        throw memberError("inject", std::string("has a \"channel\" that is wrong: ") + e.what());
    }
    // Must come before the lookup below: on a constant JSON object, operator[] needs the key to
    // exist.
    if (!value.contains("bytes")) throw memberError("inject", "needs \"bytes\"");
    injection.bytes = parseBytes(value["bytes"], "inject.bytes");
    // A null "after" counts as absent, so the injection then waits for no command key.
    if (const auto it = value.find("after"); it != value.end() && !it->is_null())
        injection.after = parseKey(*it, "inject.after");
    // The channel has been settled by now, so a characteristic given for a stream channel can be
    // refused.
    if (const auto it = value.find("characteristic"); it != value.end()) {
        if (injection.channel != CommandChannel::Gatt)
            throw memberError("inject", "has a \"characteristic\", which only a gatt injection takes");
        injection.characteristic = parseCharacteristic(*it, "inject.characteristic");
    }
    return injection;
}

// Applies a description on top of the faults passed in and returns the result. The changes go to a
// copy, so an error half way through leaves the caller's own faults as they were. Plain members
// overwrite one value, selections and lists replace the whole earlier one, chunk and answer faults
// are merged, and injections are appended.
Faults parseFaults(const json& object, Faults faults) {
    if (!object.is_object()) throw std::invalid_argument("\"faults\" must be an object");
    read(object, "drop_every", faults.dropEvery);
    read(object, "corrupt_every", faults.corruptEvery);
    read(object, "split_frames", faults.splitFrames);
    read(object, "split_responses", faults.splitResponses);
    read(object, "frame_delay_every", faults.delayEvery);
    readMilliseconds(object, "frame_delay_ms", faults.frameDelay);
    readMilliseconds(object, "response_delay_ms", faults.responseDelay);
    // The new selection replaces the earlier one, so keys withheld before must be listed again to
    // stay withheld.
    if (const auto it = object.find("withhold"); it != object.end()) faults.withhold = parseSelection(*it, "withhold");
    if (const auto it = object.find("fail"); it != object.end()) faults.fail = parseSelection(*it, "fail");
    read(object, "close_after_frames", faults.closeAfterFrames);
    readNumbers(object, "refuse_channels", faults.refusedChannels, ranges::kRfcommChannel);
    read(object, "already_streaming", faults.alreadyStreaming);
    read(object, "gatt_write_status", faults.gattWriteStatus);
    read(object, "descriptor_write_status", faults.descriptorWriteStatus);
    read(object, "require_access", faults.requireAccess);
    read(object, "pairing_fails", faults.pairingFails);
    read(object, "silent_link", faults.silentLink);

    if (const auto it = object.find("gatt_layout"); it != object.end()) {
        // A value that is not text gives no layout and so shares the error for an unknown name.
        const auto kind = it->is_string() ? parseGattLayoutName(it->get<std::string>()) : std::nullopt;
        if (!kind) throw memberError("gatt_layout", "must be standard, no_write or two_writes");
        faults.gattLayout = *kind;
    }
    // The whole map is replaced, so characteristics absent from the new object lose their earlier
    // status.
    if (const auto it = object.find("write_status_of"); it != object.end())
        faults.writeStatusOf = parseStatusByCharacteristic(*it, "write_status_of");
    if (const auto it = object.find("descriptor_write_status_of"); it != object.end())
        faults.descriptorWriteStatusOf = parseStatusByCharacteristic(*it, "descriptor_write_status_of");
    read(object, "services_fail_first", faults.servicesFailFirst);
    if (const auto it = object.find("characteristics_fail"); it != object.end())
        faults.characteristicsFailFor = parseServiceUuids(*it, "characteristics_fail");
    read(object, "gatt_close_after_frames", faults.gattCloseAfterFrames);
    if (const auto it = object.find("gatt_answer_order"); it != object.end()) {
        const std::string order = it->is_string() ? it->get<std::string>() : "";
        if (order == "response_first") faults.gattAnswerOrder = GattAnswerOrder::ResponseFirst;
        else if (order == "notification_first") faults.gattAnswerOrder = GattAnswerOrder::NotificationFirst;
        else throw memberError("gatt_answer_order", "must be response_first or notification_first");
    }
    if (const auto it = object.find("chunks"); it != object.end()) faults.chunks = parseChunkFaults(*it, faults.chunks);

    if (const auto it = object.find("contact"); it != object.end()) faults.contact = parseSignalContact(*it);
    // Merged per command: a null for the member clears the map, otherwise the commands not named
    // keep their shapes.
    if (const auto it = object.find("answers"); it != object.end()) {
        if (it->is_null()) {
            faults.answers.clear();
        } else if (!it->is_object()) {
            throw memberError("answers", "must be an object of command keys");
        } else {
            for (const auto& [keyText, shape] : it->items()) {
                // The key is passed on as text and so read as hex even when it is digits alone,
                // unlike the decimal handles in write_status_of.
                const CommandKey key = parseKey(keyText, "answers");
                // A null or empty shape removes this command's entry, after which the general
                // faults alone decide its answer. Erasing a key that is not there does nothing.
                if (shape.is_null() || (shape.is_object() && shape.empty())) faults.answers.erase(key);
                else faults.answers[key] = parseAnswerShape(shape, key, "answers." + keyText);
            }
        }
    }
    if (const auto it = object.find("counter"); it != object.end()) faults.counterEvents = parseCounterEvents(*it);
    read(object, "truncate_frame_every", faults.truncateFrameEvery);
    read(object, "truncate_frame_to", faults.truncateFrameTo);
    read(object, "split_frames_at", faults.splitFramesAt);
    // The local value starts at 0, so without this test an absent member would wipe out an earlier
    // jitter. Fractions of a millisecond are kept to the nearest microsecond: 2.5 becomes 2500.
    if (object.contains("jitter_ms")) {
        double jitter = 0;
        readNumber(object, "jitter_ms", jitter, ranges::kJitterMilliseconds);
        faults.frameJitter = std::chrono::microseconds(std::llround(jitter * 1000.0));
    }
    readMilliseconds(object, "split_pause_ms", faults.splitPause);
    readMilliseconds(object, "command_quiet_ms", faults.commandQuiet);
    // Injections add to those already in the list, and a single object is accepted in place of a
    // list of one.
    if (const auto it = object.find("inject"); it != object.end()) {
        if (it->is_array()) {
            for (const json& entry : *it) faults.inject.push_back(parseInjection(entry));
        } else {
            faults.inject.push_back(parseInjection(*it));
        }
    }
    return faults;
}

// Reads the headsets in list order and stops at the first error. An empty list is accepted and
// gives a configuration without headsets.
SimulatorConfig parseSimulatorConfig(const json& description) {
    if (!description.is_object() || !description.contains("headsets") || !description["headsets"].is_array())
        throw std::invalid_argument("the description must be an object with a \"headsets\" list");
    SimulatorConfig config;
    std::set<std::uint64_t> addresses;
    for (const json& headset : description["headsets"]) {
        config.headsets.push_back(parseHeadset(headset));
        // The numbers are compared, not the texts, so the same address written with other
        // separators or in lower case is still found to be a duplicate.
        if (!addresses.insert(config.headsets.back().address).second)
            throw std::invalid_argument("address " + formatAddress(config.headsets.back().address) + " is used twice");
    }
    return config;
}

// Gives one headset of each family for use without a description. Their addresses and seeds
// differ, which keeps the headsets distinct, and Bluetooth LE is on for Strova alone, as
// parseHeadset also demands.
SimulatorConfig defaultSimulatorConfig() {
    SimulatorConfig config;
    HeadsetConfig strova;
    strova.family = Family::Strova;
    strova.address = 0x020E57000001;
    strova.name = "Strova Tessel";
    strova.seed = 1;
    strova.ble = true;  // dual mode, as the real headset: raw data over RFCOMM, metrics over Bluetooth LE
    HeadsetConfig pavik;
    pavik.family = Family::Pavik;
    pavik.address = 0x020E57000002;
    pavik.name = "Pavik";
    pavik.seed = 2;
    HeadsetConfig drussel;
    drussel.family = Family::Drussel;
    drussel.address = 0x020E57000003;
    drussel.name = "Drussel";
    drussel.seed = 3;
    config.headsets = {strova, pavik, drussel};
    return config;
}

// Uses the member names parseHeadset reads, but leaves out settings such as the seed, the battery
// level and the faults, so it is not a full copy of the configuration. The name goes out as bytes
// because the JSON library throws by default when it writes text that is not valid UTF-8. The data
// channel is the effective one.
json describeHeadset(const HeadsetConfig& config) {
    return json{{"family", familyName(config.family)},
                {"address", formatAddress(config.address)},
                {"name_bytes", std::vector<std::uint8_t>(config.name.begin(), config.name.end())},
                {"os_connected", config.osConnected},
                {"paired", config.paired},
                {"rfcomm", config.rfcomm},
                {"ble", config.ble},
                {"command_channel", config.commandChannel},
                {"data_channel", config.effectiveDataChannel()}};
}

}  // namespace ostrelle::sim
