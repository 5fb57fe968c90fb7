// The Bluetooth LE adapter against a scripted headset: which characteristics it writes and subscribes
// to, how it answers each status and platform error of the device, the texts it produces, and that no
// notification reaches its callback once a disconnect has returned.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "fake_ble_device.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/wait_until.hpp"
#include "platform/platform_error.hpp"
#include "transport/ble_adapter.hpp"

namespace ostrelle::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Texts = std::vector<std::string>;
namespace property = platform::gatt_property;
using platform::GattStatus;

constexpr std::uint64_t kAddress = 0xAABBCCDDEEFF;
// Appears in the expected log texts as 0x80004005, the eight-digit hexadecimal form in which the
// adapter prints a platform error.
constexpr std::uint32_t kFailure = platform::error_code::kFailure;
constexpr std::uint32_t kInsufficientEncryption = platform::error_code::kInsufficientEncryption;
// The fake headset records a write of these bytes as "099a0332", the form the write tests compare
// against.
const Bytes kGetClock{0x09, 0x9A, 0x03, 0x32};

// Shortens only the pause between the first and second services request, so the retry rows run
// without the normal wait. The other timings keep their defaults.
platform::PlatformTimings quickTimings() {
    platform::PlatformTimings timings;
    timings.gattServicesRetryPause = 1ms;
    return timings;
}

// Gives a UUID the form guidToString produces. The case is left alone, so the text matches a log
// line only if the constant is already in lower case.
std::string braced(const std::string& uuid) { return "{" + uuid + "}"; }

// The handles named in the recorded operations that start with prefix ("write", "configure").
std::vector<std::uint16_t> handlesOf(const FakeHeadset& headset, const std::string& prefix) {
    std::vector<std::uint16_t> handles;
    // An operation reads like "write 0x0021 099a0332". The prefix "write" has 5 characters and "
    // 0x" adds 3, so the four digits at position 8, "0021", are parsed as hexadecimal into handle
    // 0x21. Including " 0x" in the search keeps out operations that carry no handle, which
    // std::stoi could not parse.
    for (const std::string& op : headset.operationsStartingWith(prefix + " 0x"))
        handles.push_back(static_cast<std::uint16_t>(std::stoi(op.substr(prefix.size() + 3, 4), nullptr, 16)));
    return handles;
}

// One adapter over one scripted headset, with its notifications collected.
class BleAdapterTest : public ::testing::Test {
protected:
    // The log capture is held by reference and outlives a single test, so it is emptied here. The
    // adapter is not made yet, which lets a test script the headset or the platform before
    // construction.
    void SetUp() override {
        log_.clear();
        platform_->addHeadset(kAddress, headset_);
    }

    void makeAdapter() {
        adapter_ = std::make_unique<BLEAdapter>(platform_);
        // The callback takes the mutex because several tests deliver notifications from a second
        // thread. It belongs to this one adapter, so a test that resets adapter_ gets it back only
        // through makeAdapter or open.
        adapter_->setDataCallback([this](const Bytes& value) {
            std::lock_guard lock(receivedMutex_);
            received_.push_back(value);
        });
    }
    // Connect, discover and subscribe, as the listener does.
    void open() {
        // An existing adapter is reused, so calling open after a disconnect tests a reconnect of
        // the same object and keeps whatever callback the test has set. The three steps depend on
        // each other in this order: without a device, both discovery and subscription answer
        // false.
        if (!adapter_) makeAdapter();
        ASSERT_TRUE(adapter_->connectToDeviceById(kAddress));
        ASSERT_TRUE(adapter_->setupGattServices());
        ASSERT_TRUE(adapter_->subscribeToNotifications());
    }
    std::vector<Bytes> receivedValues() {
        // Returns a copy made under the lock, so the caller can compare it while a notification
        // thread may still be appending.
        std::lock_guard lock(receivedMutex_);
        return received_;
    }
    // The messages logged since the last clear, optionally only those starting with prefix.
    Texts logged(const std::string& prefix = "") const {
        Texts texts;
        // rfind with position 0 can match only at the start of the message, which makes it a
        // prefix test. The default empty prefix matches there too, so it selects all messages.
        for (const auto& message : log_.messages())
            if (message.rfind(prefix, 0) == 0) texts.push_back(message);
        return texts;
    }

    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    std::shared_ptr<FakeHeadset> headset_ = std::make_shared<FakeHeadset>(mainModelServices());
    // Tests reach a headset only through the address it is registered under here. Registering
    // another headset at kAddress replaces the earlier one for later connects, which is how the
    // table tests give each row a fresh device.
    std::shared_ptr<FakeBluetoothPlatform> platform_ = std::make_shared<FakeBluetoothPlatform>(quickTimings());
    std::unique_ptr<BLEAdapter> adapter_;
    std::mutex receivedMutex_;
    std::vector<Bytes> received_;
};

// ---------------------------------------------------------------------------------------------------
// Free functions

TEST(BleAdapterTexts, ParseMacAddress) {
    struct Row {
        std::string text;
        std::uint64_t address;
        bool complaint;  // the standard-error line
    };
    // Separators and letter case do not matter, and plain hexadecimal text may be shorter than
    // twelve digits: "12345" gives 0x12345. Text that cannot be converted gives 0 and one line on
    // standard error. The last row has 18 digits, or 72 bits, and so overflows the 64-bit result.
    const std::vector<Row> rows = {
        {"AA:BB:CC:DD:EE:FF", 0xAABBCCDDEEFF, false},
        {"aa-bb-cc-dd-ee-ff", 0xAABBCCDDEEFF, false},
        {"AABBCCDDEEFF", 0xAABBCCDDEEFF, false},
        {"00:11:22:33:44:55", 0x001122334455, false},
        {"12345", 0x12345, false},
        {"xyz", 0, true},
        {"", 0, true},
        {"FFFFFFFFFFFFFFFFFF", 0, true},  // more than 64 bits
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ::testing::internal::CaptureStderr();
        const std::uint64_t address = parseMacAddress(row.text);
        const std::string complaint = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(address, row.address);
        // The whole captured text is compared, so a row without a complaint also proves that
        // nothing was printed.
        EXPECT_EQ(complaint, row.complaint ? "Invalid MAC address format: " + row.text + "\n" : "");
    }
    // A full address with separators but with digits that are not hexadecimal ends in an
    // exception, not in the 0 result of the rows above. Callers have to be ready for both
    // outcomes.
    EXPECT_THROW(parseMacAddress("GG:BB:CC:DD:EE:FF"), std::invalid_argument);
    EXPECT_THROW(parseMacAddress("AA:BB:CC:DD:EE:ZZ"), std::invalid_argument);
}

TEST(BleAdapterTexts, GuidAndPropertiesTexts) {
    EXPECT_EQ(guidToString(uuidOf(kBatteryServiceUuid)), "{0000180f-0000-1000-8000-00805f9b34fb}");
    // The input is in upper case and the output in lower case. Log lines and the characteristics
    // JSON rely on this one spelling.
    EXPECT_EQ(guidToString(uuidOf("01234567-89AB-CDEF-0011-223344556677")), "{01234567-89ab-cdef-0011-223344556677}");
    EXPECT_EQ(guidToString(platform::Uuid{}), "{00000000-0000-0000-0000-000000000000}");

    // Only read, write and notify have a word, always in that order. Write without response and
    // indicate add nothing, so a characteristic with just those two yields an empty text, the same
    // as one with no properties at all.
    const std::vector<std::pair<std::uint32_t, std::string>> rows = {
        {property::kRead | property::kWrite | property::kNotify, "Read,Write,Notify"},
        {property::kWrite | property::kNotify, "Write,Notify"},
        {property::kRead | property::kNotify, "Read,Notify"},
        {property::kNotify, "Notify"},
        {property::kRead, "Read"},
        {property::kRead | property::kWriteWithoutResponse | property::kIndicate, "Read"},
        {property::kWriteWithoutResponse | property::kIndicate, ""},
        {0, ""},
    };
    for (const auto& [properties, text] : rows) EXPECT_EQ(propertiesText(properties), text) << properties;
}

// ---------------------------------------------------------------------------------------------------
// Construction

TEST_F(BleAdapterTest, ConstructionLogsTheRadiosAndNeverThrows) {
    struct Row {
        std::vector<platform::BluetoothAdapterInfo> radios;
        std::optional<std::uint32_t> error;
        Texts lines;
    };
    // Each row lists the complete log of one construction. With two radios, the capable one listed
    // first, a single capability line is expected and it describes the capable one. In the last
    // row the radio query itself fails, and the constructor logs the code and still completes.
    const std::vector<Row> rows = {
        {{},
         std::nullopt,
         {"BLEAdapter: constructor called", "BLEAdapter: no Bluetooth adapters found on this system",
          "BLEAdapter: constructor completed"}},
        {{{true, true}, {false, false}},
         std::nullopt,
         {"BLEAdapter: constructor called", "BLEAdapter: found 2 Bluetooth adapter(s)",
          "BLEAdapter: adapter capabilities — BLE supported, Central role supported",
          "BLEAdapter: constructor completed"}},
        {{{false, false}},
         std::nullopt,
         {"BLEAdapter: constructor called", "BLEAdapter: found 1 Bluetooth adapter(s)",
          "BLEAdapter: adapter capabilities — no BLE, no Central role", "BLEAdapter: constructor completed"}},
        {{},
         kFailure,
         {"BLEAdapter: constructor called", "BLEAdapter: error checking BT availability: 0x80004005",
          "BLEAdapter: constructor completed"}},
    };
    for (const Row& row : rows) {
        auto radios = std::make_shared<FakeBluetoothPlatform>(quickTimings());
        radios->setAdapters(row.radios);
        if (row.error) radios->failAdapterList(*row.error);
        // Cleared directly before the construction so that the comparison below sees the
        // constructor's lines alone, in order and without extras.
        log_.clear();
        BLEAdapter made(radios);
        EXPECT_EQ(logged("BLEAdapter: "), row.lines);
    }
}

// ---------------------------------------------------------------------------------------------------
// Discovery

TEST_F(BleAdapterTest, SelectsVendorWriteAndEveryNotifyCharacteristic) {
    struct Row {
        std::string name;
        std::vector<FakeService> services;
        std::vector<std::uint16_t> writes;      // tried in this order
        std::vector<std::uint16_t> subscribed;  // in this order
        std::string summary;
    };
    const std::uint32_t all = property::kRead | property::kWrite | property::kNotify;
    // A characteristic is used for writing if it has the plain write property and its service UUID
    // contains d102-11e1 with the dash. The mark counts in the second and third groups as well as
    // in the third and fourth, but not when run together as d10211e1. Subscriptions need only the
    // notify property, whatever the service. Handles 0x42, 0x21, 0x23 show that discovery order
    // decides, not the handle number. A service that cannot be read is missing from the total too.
    const std::vector<Row> rows = {
        {"main model",
         mainModelServices(),
         {kVendorCommand},
         {kBatteryLevel, kVendorCommand, kVendorData},
         "BLEAdapter: 1 vendor write chars, 3 notify chars, 3 total discovered"},
        {"mark in the third and fourth groups",
         {{0x30, "00000000-0000-d102-11e1-000000000000", {{0x31, kVendorCommandUuid, property::kWrite, {}}}, {}}},
         {0x31},
         {},
         "BLEAdapter: 1 vendor write chars, 0 notify chars, 1 total discovered"},
        {"mark without its dash is no vendor service",
         {{0x30, "d10211e1-0000-1000-8000-00805f9b34fb", {{0x31, kVendorCommandUuid, all, {}}}, {}}},
         {},
         {0x31},
         "BLEAdapter: 0 vendor write chars, 1 notify chars, 1 total discovered"},
        {"write of a standard service is not used",
         {{0x10, kBatteryServiceUuid, {{0x11, kBatteryLevelUuid, all, {}}}, {}}},
         {},
         {0x11},
         "BLEAdapter: 0 vendor write chars, 1 notify chars, 1 total discovered"},
        {"write without response only",
         {{0x20,
           kVendorServiceUuid,
           {{0x21, kVendorCommandUuid, property::kWriteWithoutResponse | property::kRead, {}},
            {0x22, kVendorDataUuid, property::kIndicate, {}}},
           {}}},
         {},
         {},
         "BLEAdapter: 0 vendor write chars, 0 notify chars, 2 total discovered"},
        {"writes of two vendor services in discovery order",
         {{0x40, "0000aaaa-d102-11e1-9b23-00025b00a5a5", {{0x42, kVendorDataUuid, property::kWrite, {}}}, {}},
          {0x20,
           kVendorServiceUuid,
           {{0x21, kVendorCommandUuid, property::kWrite | property::kWriteWithoutResponse, {}},
            {0x23, kVendorDataUuid, property::kWrite | property::kNotify, {}}},
           {}}},
         {0x42, 0x21, 0x23},
         {0x23},
         "BLEAdapter: 3 vendor write chars, 1 notify chars, 3 total discovered"},
        {"a service whose characteristics cannot be read is skipped",
         {{0x10, kBatteryServiceUuid, {{0x11, kBatteryLevelUuid, all, {}}}, answers(GattStatus::Unreachable)},
          {0x20, kVendorServiceUuid, {{0x21, kVendorCommandUuid, all, {}}}, {}}},
         {0x21},
         {0x21},
         "BLEAdapter: 1 vendor write chars, 1 notify chars, 1 total discovered"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto device = std::make_shared<FakeHeadset>(row.services);
        // Each characteristic gets exactly one scripted refusal. Once a script is used up the fake
        // acknowledges writes, so an unwanted second attempt on the same handle would make
        // sendCommand answer true and fail the check below.
        for (const auto& service : row.services)
            for (const auto& characteristic : service.characteristics)
                device->scriptWrites(characteristic.handle, {answers(GattStatus::ProtocolError)});
        platform_->addHeadset(kAddress, device);
        log_.clear();
        BLEAdapter selecting(platform_);
        ASSERT_TRUE(selecting.connectToDeviceById(kAddress));
        ASSERT_TRUE(selecting.setupGattServices());
        EXPECT_TRUE(log_.contains(row.summary));
        EXPECT_TRUE(selecting.subscribeToNotifications());
        // Subscribing takes two operations for a characteristic, the descriptor write recorded as
        // "configure" and the handler registration recorded as "subscribe". Both must cover the
        // same handles in the same order.
        EXPECT_EQ(handlesOf(*device, "configure"), row.subscribed);
        EXPECT_EQ(handlesOf(*device, "subscribe"), row.subscribed);
        // Every write is refused, so each write characteristic is tried once, in order.
        EXPECT_FALSE(selecting.sendCommand(kGetClock));
        EXPECT_EQ(handlesOf(*device, "write"), row.writes);
    }
}

TEST_F(BleAdapterTest, UnreadableCharacteristicsAreLoggedAtTrace) {
    headset_ = std::make_shared<FakeHeadset>(
        std::vector<FakeService>{{0x10,
                                  kBatteryServiceUuid,
                                  {{kBatteryLevel, kBatteryLevelUuid, property::kNotify, {}}},
                                  answers(GattStatus::AccessDenied)}});
    platform_->addHeadset(kAddress, headset_);
    makeAdapter();
    ASSERT_TRUE(adapter_->connectToDeviceById(kAddress));
    // Discovery as a whole still succeeds when the services request is answered but the
    // characteristics of a service are refused. Only that service is left out.
    ASSERT_TRUE(adapter_->setupGattServices());
    const auto lines = log_.lines();
    // The captured entry itself is needed, not just its presence, because the level is checked as
    // well.
    const auto line = std::find_if(lines.begin(), lines.end(), [](const auto& l) {
        return l.message ==
               "BLEAdapter: could not get characteristics for service {0000180f-0000-1000-8000-00805f9b34fb}";
    });
    // Must stop the test on failure, since the next line dereferences the iterator.
    ASSERT_NE(line, lines.end());
    EXPECT_EQ(line->level, LogLevel::TRACE);
    EXPECT_EQ(adapter_->getCharacteristicsJson(), "[]");
    // Having nothing to subscribe to counts as success. Only a missing device makes this call
    // answer false.
    EXPECT_TRUE(adapter_->subscribeToNotifications());
    EXPECT_TRUE(log_.contains("BLEAdapter: no notification characteristics found, skipping subscriptions"));
}

TEST_F(BleAdapterTest, CharacteristicsJsonText) {
    makeAdapter();
    // Before any discovery the text is an empty JSON array, not an empty string, so a caller can
    // parse it at any time.
    EXPECT_EQ(adapter_->getCharacteristicsJson(), "[]");
    open();
    // The three raw literals join into one string without line breaks. Entries follow discovery
    // order, and both UUIDs keep their braces inside the quotes.
    const std::string expected =
        R"([{"uuid":"{00002a19-0000-1000-8000-00805f9b34fb}","service":"{0000180f-0000-1000-8000-00805f9b34fb}","props":"Read,Notify"},)"
        R"({"uuid":"{00001101-d102-11e1-9b23-00025b00a5a5}","service":"{00001100-d102-11e1-9b23-00025b00a5a5}","props":"Read,Write,Notify"},)"
        R"({"uuid":"{00001102-d102-11e1-9b23-00025b00a5a5}","service":"{00001100-d102-11e1-9b23-00025b00a5a5}","props":"Notify"}])";
    EXPECT_EQ(adapter_->getCharacteristicsJson(), expected);
    // A disconnect leaves the discovered lists in place, unlike a failed discovery, which empties
    // them.
    ASSERT_TRUE(adapter_->disconnect());
    EXPECT_EQ(adapter_->getCharacteristicsJson(), expected);
}

TEST_F(BleAdapterTest, ServicesRequestIsRetriedOnce) {
    struct Row {
        std::string name;
        std::deque<Step> steps;
        bool result;
        std::size_t requests;
        Texts lines;  // logged after "retrieving GATT services...", in order
    };
    // Each request takes one step from the script, and an empty script answers with success. A
    // refusing status on the first request leads to exactly one more request. A platform error
    // ends discovery at once, so the row that raises on its first step counts 1 request, while
    // Unreachable followed by a raised timeout counts 2.
    const std::vector<Row> rows = {
        {"first answer", {}, true, 1, {"BLEAdapter: found 2 services"}},
        {"second answer",
         {answers(GattStatus::Unreachable)},
         true,
         2,
         {"BLEAdapter: GATT services first attempt failed, retrying...", "BLEAdapter: found 2 services"}},
        {"both refused",
         {answers(GattStatus::ProtocolError), answers(GattStatus::AccessDenied)},
         false,
         2,
         {"BLEAdapter: GATT services first attempt failed, retrying...",
          "BLEAdapter: failed to get GATT services on second attempt"}},
        {"platform error", {raises(kFailure)}, false, 1, {"BLEAdapter: WinRT error in setupGattServices: 0x80004005"}},
        {"platform error on the retry",
         {answers(GattStatus::Unreachable), raises(platform::error_code::kTimeout)},
         false,
         2,
         {"BLEAdapter: GATT services first attempt failed, retrying...",
          "BLEAdapter: WinRT error in setupGattServices: 0x800705b4"}},
    };
    makeAdapter();
    ASSERT_TRUE(adapter_->connectToDeviceById(kAddress));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // This call runs on an empty script and so succeeds. It fills the lists again after a
        // failing row, because otherwise the check at the end of the loop could not tell cleared
        // lists from lists that were never filled.
        ASSERT_TRUE(adapter_->setupGattServices());  // lists of an earlier discovery
        headset_->scriptServices(row.steps);
        headset_->clearOperations();
        log_.clear();
        EXPECT_EQ(adapter_->setupGattServices(), row.result);
        EXPECT_EQ(headset_->countOf("services"), row.requests);
        Texts lines = logged("BLEAdapter: ");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "BLEAdapter: retrieving GATT services...");
        lines.erase(lines.begin());
        Texts expected = row.lines;
        // The summary line appears only when discovery succeeds, so it is added here and not
        // repeated in the rows.
        if (row.result) expected.push_back("BLEAdapter: 1 vendor write chars, 3 notify chars, 3 total discovered");
        EXPECT_EQ(lines, expected);
        // A failed discovery leaves nothing of the earlier one.
        EXPECT_EQ(adapter_->getCharacteristicsJson() == "[]", !row.result);
    }
}

// ---------------------------------------------------------------------------------------------------
// Subscriptions

TEST_F(BleAdapterTest, DescriptorWriteStatusesDecideTheSubscription) {
    const std::string dataName = braced(kVendorDataUuid);
    struct Row {
        Step answer;
        bool subscribed;
        std::string line;  // besides the TRACE "subscribing" line
    };
    // Unreachable is accepted like Success: the registration stays and values are delivered.
    // ProtocolError and AccessDenied, logged as status 2 and 3, and a raised platform error leave
    // the characteristic without a registration. None of the five answers stops the pass over the
    // remaining characteristics.
    const std::vector<Row> rows = {
        {answers(GattStatus::Success), true, "BLEAdapter: subscribed to " + dataName},
        {answers(GattStatus::Unreachable), true, "BLEAdapter: subscribed to " + dataName},
        {answers(GattStatus::ProtocolError), false, "BLEAdapter: failed to subscribe to " + dataName + " (status 2)"},
        {answers(GattStatus::AccessDenied), false, "BLEAdapter: failed to subscribe to " + dataName + " (status 3)"},
        {raises(kFailure), false, "BLEAdapter: WinRT error subscribing to " + dataName + " (0x80004005) — skipping"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        auto services = mainModelServices();
        services[1].characteristics[1].clientConfiguration = row.answer;  // the vendor data characteristic
        headset_ = std::make_shared<FakeHeadset>(services);
        platform_->addHeadset(kAddress, headset_);
        // The old adapter has to go first, so that open builds a new one on the replaced headset.
        // Clearing the received values after that means no callback of the old adapter can add to
        // them.
        adapter_.reset();
        received_.clear();
        log_.clear();
        open();  // the pass goes on past the failed characteristic and answers true

        EXPECT_TRUE(log_.contains("BLEAdapter: subscribing to notifications for " + dataName));
        EXPECT_TRUE(log_.contains(row.line));
        EXPECT_EQ(log_.contains("BLEAdapter: subscribed to " + dataName), row.subscribed);
        // The battery level and the vendor command are subscribed in each row, which makes 2. The
        // vendor data characteristic is the third only if its descriptor answer was accepted.
        EXPECT_EQ(headset_->subscriptionCount(), row.subscribed ? 3u : 2u);
        // notify returns how many handlers it called, so 0 here means that no registration is left
        // behind for the refused characteristic.
        EXPECT_EQ(headset_->notify(kVendorData, {0xAA, 0x01}), row.subscribed ? 1 : 0);
        EXPECT_EQ(headset_->notify(kBatteryLevel, {0x57}), 1);
        const std::vector<Bytes> expected =
            row.subscribed ? std::vector<Bytes>{{0xAA, 0x01}, {0x57}} : std::vector<Bytes>{{0x57}};
        EXPECT_EQ(receivedValues(), expected);
        for (const auto& line : log_.lines()) {
            // The shortened prefix covers both the "subscribing" and the "subscribed" line, which
            // are expected at TRACE. A refusal has to stand out at INFO.
            if (line.message.rfind("BLEAdapter: subscrib", 0) == 0) {
                EXPECT_EQ(line.level, LogLevel::TRACE) << line.message;
            }
            if (line.message.rfind("BLEAdapter: failed to subscribe", 0) == 0) {
                EXPECT_EQ(line.level, LogLevel::INFO);
            }
        }
    }
}

TEST_F(BleAdapterTest, NothingToDoWithoutADevice) {
    // The headset is registered with the platform, but no connect is made. Each call must answer
    // false without a single operation reaching the headset, as the last check confirms.
    makeAdapter();
    EXPECT_FALSE(adapter_->setupGattServices());
    EXPECT_FALSE(adapter_->subscribeToNotifications());
    EXPECT_FALSE(adapter_->sendCommand(kGetClock));
    EXPECT_FALSE(adapter_->disconnect());
    EXPECT_TRUE(log_.contains("BLEAdapter: cannot set up GATT services — no device initialised"));
    EXPECT_TRUE(log_.contains("BLEAdapter: cannot subscribe — no device object"));
    EXPECT_TRUE(headset_->operations().empty());
}

// ---------------------------------------------------------------------------------------------------
// Writes

TEST_F(BleAdapterTest, WriteErrorsRetryOrMoveOn) {
    constexpr std::uint16_t kFirst = 0x21;
    constexpr std::uint16_t kSecond = 0x22;
    // Neither characteristic has the notify property, so open succeeds with no subscriptions and
    // the recorded operations hold only what sendCommand causes.
    const std::vector<FakeService> twoWrites = {
        {0x20,
         kVendorServiceUuid,
         {{kFirst, kVendorCommandUuid, property::kWrite, {}}, {kSecond, kVendorDataUuid, property::kWrite, {}}},
         {}}};
    const std::string first = "write 0x0021 099a0332";
    const std::string second = "write 0x0022 099a0332";
    const std::string encryptionLine =
        "BLEAdapter: sendCommand got Insufficient Encryption — re-requesting access and retrying";
    struct Row {
        std::string name;
        std::deque<Step> firstSteps;
        std::deque<Step> secondSteps;
        bool result;
        Texts operations;
        Texts lines;
    };
    // Characteristics are tried in order until one acknowledges. Only insufficient encryption
    // earns a retry on the same characteristic, once, after access has been requested again. In
    // the third row the first characteristic raises it twice, so the operations are write 0x21,
    // requestAccess, write 0x21, write 0x22, and the second error adds no log line. A refusing
    // status is silent, and any other platform error is logged before moving on.
    const std::vector<Row> rows = {
        {"acknowledged", {}, {}, true, {first}, {}},
        {"insufficient encryption, then written",
         {raises(kInsufficientEncryption)},
         {},
         true,
         {first, "requestAccess", first},
         {encryptionLine}},
        {"insufficient encryption twice moves on",
         {raises(kInsufficientEncryption), raises(kInsufficientEncryption)},
         {},
         true,
         {first, "requestAccess", first, second},
         {encryptionLine}},
        {"insufficient encryption, then refused",
         {raises(kInsufficientEncryption), answers(GattStatus::AccessDenied)},
         {answers(GattStatus::Unreachable)},
         false,
         {first, "requestAccess", first, second},
         {encryptionLine}},
        {"another platform error moves on",
         {raises(kFailure)},
         {},
         true,
         {first, second},
         {"BLEAdapter: sendCommand hresult_error: 0x80004005"}},
        {"a refusal moves on silently", {answers(GattStatus::ProtocolError)}, {}, true, {first, second}, {}},
        {"nothing acknowledged",
         {answers(GattStatus::Unreachable)},
         {raises(platform::error_code::kTimeout)},
         false,
         {first, second},
         {"BLEAdapter: sendCommand hresult_error: 0x800705b4"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        headset_ = std::make_shared<FakeHeadset>(twoWrites);
        headset_->scriptWrites(kFirst, row.firstSteps);
        headset_->scriptWrites(kSecond, row.secondSteps);
        platform_->addHeadset(kAddress, headset_);
        adapter_.reset();
        open();
        // Connecting requests access too. Without this clear, that operation would be mixed with
        // the requestAccess of the retry.
        headset_->clearOperations();
        log_.clear();
        EXPECT_EQ(adapter_->sendCommand(kGetClock), row.result);
        EXPECT_EQ(headset_->operations(), row.operations);
        EXPECT_EQ(logged("BLEAdapter: sendCommand"), row.lines);
    }
}

// ---------------------------------------------------------------------------------------------------
// Connect, pairing and disconnect

TEST_F(BleAdapterTest, ConnectWithNoDeviceKeepsThePreviousOne) {
    open();
    headset_->clearOperations();
    log_.clear();
    // No headset is registered at this address, so the lookup finds no device. The adapter must
    // find that out before it lets go of the one it holds.
    EXPECT_FALSE(adapter_->connectToDeviceById(0x112233445566));
    // The first line names three attempts, but an address without a device is given up after one.
    // The list of opened addresses at the end confirms a single lookup.
    EXPECT_EQ(logged("BLEAdapter: "), (Texts{"BLEAdapter: connectToDeviceById — attempt 1 of 3",
                                             "BLEAdapter: failed to get BluetoothLEDevice for address"}));
    EXPECT_TRUE(headset_->operations().empty());  // the open device was not touched
    EXPECT_TRUE(adapter_->sendCommand(kGetClock));
    EXPECT_EQ(headset_->notify(kVendorData, {0xAA}), 1);
    EXPECT_EQ(platform_->openedAddresses(), (std::vector<std::uint64_t>{kAddress, 0x112233445566}));
}

TEST_F(BleAdapterTest, PairingOutcomesNeverEndTheConnect) {
    using namespace platform::pairing_status;
    const std::string attempt = "BLEAdapter: attempting to pair with device (Custom ConfirmOnly)...";
    const std::string continuing = "BLEAdapter: pairing failed, continuing with connection...";
    struct Row {
        bool paired;
        std::int32_t status;
        std::optional<std::uint32_t> pairError;
        Texts operations;
        Texts lines;  // between the attempt line and "device connected successfully"
    };
    // Access is requested only if the device was already paired or pairing succeeded, where status
    // 3, already paired, counts as success like status 0. With status 19 or a platform error that
    // request is left out, yet connectToDeviceById still answers true.
    const std::vector<Row> rows = {
        {true, kPaired, std::nullopt, {"isPaired", "requestAccess"}, {"BLEAdapter: device is already paired"}},
        {false,
         kPaired,
         std::nullopt,
         {"isPaired", "pair", "requestAccess"},
         {attempt, "BLEAdapter: pairing result status: 0", "BLEAdapter: successfully paired with device"}},
        {false,
         kAlreadyPaired,
         std::nullopt,
         {"isPaired", "pair", "requestAccess"},
         {attempt, "BLEAdapter: pairing result status: 3", "BLEAdapter: successfully paired with device"}},
        {false,
         kFailed,
         std::nullopt,
         {"isPaired", "pair"},
         {attempt, "BLEAdapter: pairing result status: 19", "BLEAdapter: pairing failed with status: 19", continuing}},
        {false,
         kPaired,
         kFailure,
         {"isPaired", "pair"},
         {attempt, "BLEAdapter: WinRT error during pairing: 0x80004005", continuing}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lines.back());
        headset_ = std::make_shared<FakeHeadset>(mainModelServices());
        headset_->setPaired(row.paired);
        headset_->setPairingStatus(row.status);
        if (row.pairError) headset_->failPairing(*row.pairError);
        platform_->addHeadset(kAddress, headset_);
        BLEAdapter pairing(platform_);
        log_.clear();
        EXPECT_TRUE(pairing.connectToDeviceById(kAddress));
        // The link lost handler must be registered exactly once. It is then taken out of the list,
        // so the test does not fix its place among the pairing operations.
        EXPECT_EQ(headset_->operationsStartingWith("setLinkLostHandler").size(), 1u);
        Texts ops = headset_->operations();
        ops.erase(std::remove(ops.begin(), ops.end(), "setLinkLostHandler"), ops.end());
        EXPECT_EQ(ops, row.operations);
        Texts expected{"BLEAdapter: connectToDeviceById — attempt 1 of 3"};
        expected.insert(expected.end(), row.lines.begin(), row.lines.end());
        expected.push_back("BLEAdapter: device connected successfully");
        EXPECT_EQ(logged("BLEAdapter: "), expected);
    }
}

TEST_F(BleAdapterTest, LookupAndPairingStateErrorsReachTheCaller) {
    makeAdapter();
    headset_->failPairingStateRead(platform::error_code::kDeviceNotConnected);
    // Written as try and catch so that the error code can be checked too. These two failures leave
    // connectToDeviceById as exceptions, while a missing device gives false and a failed pairing
    // gives true.
    try {
        adapter_->connectToDeviceById(kAddress);
        ADD_FAILURE() << "no platform error";
    } catch (const platform::PlatformError& error) {
        EXPECT_EQ(error.code(), platform::error_code::kDeviceNotConnected);
    }
    // Opening comes before the pairing state is read, so this failure wins over the one scripted
    // above. The two different codes show which step raised the error.
    platform_->failOpen(kFailure);
    try {
        adapter_->connectToDeviceById(kAddress);
        ADD_FAILURE() << "no platform error";
    } catch (const platform::PlatformError& error) {
        EXPECT_EQ(error.code(), kFailure);
    }
}

TEST_F(BleAdapterTest, DisconnectRemovesTheRegistrationsFirst) {
    open();
    EXPECT_EQ(headset_->notify(kVendorData, {0xAA, 0x01}), 1);
    headset_->clearOperations();
    log_.clear();
    ASSERT_TRUE(adapter_->disconnect());
    // The three registrations go in the order they were made, and only then is the device closed
    // and its object destroyed. Closing first would leave handlers registered on a closed device.
    EXPECT_THAT(headset_->operations(),
                ElementsAre("unsubscribe #1", "unsubscribe #2", "unsubscribe #3", "close", "destroy"));
    EXPECT_EQ(logged("BLEAdapter: "), Texts{"BLEAdapter: disconnected"});
    // The device is gone after the first disconnect, so a second one has nothing to do and answers
    // false. A command is refused without any write being tried.
    EXPECT_FALSE(adapter_->disconnect());
    EXPECT_FALSE(adapter_->sendCommand(kGetClock));
    EXPECT_EQ(headset_->operationsStartingWith("write").size(), 0u);
    EXPECT_EQ(receivedValues(), (std::vector<Bytes>{{0xAA, 0x01}}));

    // A new connect builds everything again.
    open();
    // The same headset object is still in use, so its numbering goes on: the new registrations are
    // #4 to #6 in the check further down.
    EXPECT_EQ(headset_->notify(kVendorData, {0xAA, 0x02}), 1);
    EXPECT_EQ(receivedValues().size(), 2u);

    // And destroying the adapter removes them the same way.
    headset_->clearOperations();
    adapter_.reset();
    EXPECT_THAT(headset_->operations(),
                ElementsAre("unsubscribe #4", "unsubscribe #5", "unsubscribe #6", "close", "destroy"));
    EXPECT_EQ(headset_->openDevices(), 0u);
}

TEST_F(BleAdapterTest, ReconnectReleasesThePreviousDevice) {
    open();
    headset_->clearOperations();
    ASSERT_TRUE(adapter_->connectToDeviceById(kAddress));
    const Texts ops = headset_->operations();
    // Guards the iterator range below, which reads up to the sixth operation.
    ASSERT_GE(ops.size(), 6u);
    // One operation precedes the release, so the old device is given up while the new connect is
    // already under way. The five after it are the same sequence as in a plain disconnect.
    EXPECT_THAT(Texts(ops.begin() + 1, ops.begin() + 6),
                ElementsAre("unsubscribe #1", "unsubscribe #2", "unsubscribe #3", "close", "destroy"));
    EXPECT_EQ(headset_->openDevices(), 1u);
    // Connecting alone registers no notification handlers. The caller has to discover and
    // subscribe again after a reconnect.
    EXPECT_EQ(headset_->notify(kVendorData, {0xAA}), 0);  // not subscribed again yet
}

// ---------------------------------------------------------------------------------------------------
// Notifications

TEST_F(BleAdapterTest, NotificationsOfEveryServiceReachTheCallback) {
    open();
    // Values are delivered from a thread other than the one that owns the adapter. Joining it
    // before the comparison guarantees that all three have arrived, in the order sent.
    std::thread platformThread([&] {
        headset_->notify(kBatteryLevel, {0x57});
        headset_->notify(kVendorData, {0x09, 0x9A, 0x03, 0xE1, 0x00});
        headset_->notify(kVendorCommand, {0xFF, 0x04, 0x01, 0x32});
    });
    platformThread.join();
    EXPECT_EQ(receivedValues(), (std::vector<Bytes>{{0x57}, {0x09, 0x9A, 0x03, 0xE1, 0x00}, {0xFF, 0x04, 0x01, 0x32}}));

    // Whatever the callback throws stays in the adapter.
    adapter_->setDataCallback([](const Bytes&) { throw std::runtime_error("callback failed"); });
    EXPECT_EQ(headset_->notify(kVendorData, {0xAA}), 1);
    EXPECT_TRUE(log_.contains("BLEAdapter: error in handleNotification: callback failed"));
}

TEST_F(BleAdapterTest, DisconnectWaitsForANotificationInProgress) {
    open();
    // These flags are atomic because the handler sets them on the platform thread while the test
    // thread reads them.
    std::atomic<bool> handlerStarted{false};
    std::atomic<bool> handlerDone{false};
    std::atomic<bool> usedAdapterInside{false};
    adapter_->setDataCallback([&](const Bytes&) {
        handlerStarted = true;
        // Wait until the disconnect is removing this registration, then use the adapter: the
        // disconnect must hold none of its locks while it waits for this call.
        ostrelle_test::waitUntil([&] { return !headset_->operationsStartingWith("unsubscribe").empty(); });
        // By now the adapter has given up its device, so sendCommand must answer false. The JSON
        // text is at least "[]", so that half mainly shows that the call returns instead of
        // blocking on a lock held by the disconnect.
        usedAdapterInside = !adapter_->sendCommand(kGetClock) && !adapter_->getCharacteristicsJson().empty();
        // Gives a disconnect that does not wait time to return first. In that case handlerDone
        // would still be false at the check below.
        std::this_thread::sleep_for(5ms);
        handlerDone = true;
    });
    std::thread platformThread([&] { headset_->notify(kVendorData, {0xAA}); });
    // The disconnect may start only once the handler is running. Otherwise the registration could
    // be removed before the value is delivered, and nothing would be left to wait for.
    ASSERT_TRUE(ostrelle_test::waitUntil([&] { return handlerStarted.load(); }));
    const bool disconnected = adapter_->disconnect();
    EXPECT_TRUE(disconnected);
    EXPECT_TRUE(handlerDone) << "disconnect returned while the handler still ran";
    platformThread.join();
    EXPECT_TRUE(usedAdapterInside);
}

TEST_F(BleAdapterTest, DisconnectFromInsideAHandlerKeepsTheDevice) {
    open();
    bool disconnected = false;
    // The disconnect runs inside the very handler it would normally wait for, and waiting for
    // itself would never end. Destroying the device here would also destroy the object whose
    // handler is still on the stack.
    adapter_->setDataCallback([&](const Bytes&) { disconnected = adapter_->disconnect(); });
    std::thread platformThread([&] { EXPECT_EQ(headset_->notify(kVendorData, {0xAA}), 1); });
    platformThread.join();
    EXPECT_TRUE(disconnected);
    EXPECT_FALSE(headset_->destroyedFromItsOwnHandler());
    // The device is closed and its registrations are removed, but the object itself is kept. The
    // later checks show that it no longer delivers values.
    EXPECT_EQ(headset_->countOf("destroy"), 0u);
    EXPECT_EQ(headset_->countOf("close"), 1u);
    EXPECT_EQ(headset_->subscriptionCount(), 0u);  // registrations gone although the device lives
    EXPECT_EQ(headset_->notify(kVendorData, {0xAA}), 0);

    // Kept until the adapter's end, which releases it on the caller's thread.
    adapter_.reset();
    EXPECT_EQ(headset_->openDevices(), 0u);
    EXPECT_FALSE(headset_->destroyedFromItsOwnHandler());
}

TEST_F(BleAdapterTest, KeptDeviceIsReleasedByTheNextConnect) {
    open();
    adapter_->setDataCallback([&](const Bytes&) { adapter_->disconnect(); });
    // The thread is joined within the same statement, so the handler has finished and the adapter
    // holds the closed device before the connect below.
    std::thread([&] { headset_->notify(kVendorData, {0xAA}); }).join();
    ASSERT_EQ(headset_->openDevices(), 1u);
    ASSERT_TRUE(adapter_->connectToDeviceById(kAddress));
    // The one destroy belongs to the kept device. The new connect releases it on the test's
    // thread, outside its handler.
    EXPECT_EQ(headset_->countOf("destroy"), 1u);
    EXPECT_EQ(headset_->openDevices(), 1u);  // only the new one
    EXPECT_FALSE(headset_->destroyedFromItsOwnHandler());
}

TEST_F(BleAdapterTest, LinkLostReachesItsCallbackAndStopsTheWrites) {
    open();
    std::atomic<int> lost{0};
    adapter_->setLinkLostCallback([&] { ++lost; });
    // fireLinkLost answers true only if it found the adapter's handler, and the join makes sure
    // the counter is final before it is read.
    std::thread([&] { EXPECT_TRUE(headset_->fireLinkLost()); }).join();
    EXPECT_EQ(lost.load(), 1);
    headset_->clearOperations();
    // After the loss a command fails at once, without a write being sent to the device.
    EXPECT_FALSE(adapter_->sendCommand(kGetClock));
    EXPECT_TRUE(headset_->operationsStartingWith("write").empty());
    // A lost link does not release the device by itself. The adapter still holds it, so this
    // disconnect answers true and is what brings the open count down to 0.
    EXPECT_TRUE(adapter_->disconnect());
    EXPECT_EQ(headset_->openDevices(), 0u);
}

}  // namespace
}  // namespace ostrelle::test
