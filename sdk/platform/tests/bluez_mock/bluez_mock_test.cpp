// The mocked bluetoothd in front of an in-process simulator, seen from a D-Bus client as the BlueZ backend sees
// it: the adapter and the headsets, GATT objects after Connect, writes answered through notifications in the
// simulator's order, the simulator's statuses as BlueZ's errors, link loss, and a main loop that never waits
// for a headset.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bluez_mock_bus.hpp"
#include "ostrelle_sim/config.hpp"
#include "ostrelle_sim/gatt_layout.hpp"
#include "ostrelle_sim/simulator.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "ostrelle_test/wait_until.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ostrelle_test::BluezMockBus;
using ostrelle_test::BusCallError;
using ostrelle_test::VariantPtr;
using Bytes = std::vector<std::uint8_t>;
namespace sim = ostrelle::sim;

constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kCharacteristic = "org.bluez.GattCharacteristic1";
// The handle of the service that holds the command and response characteristics. Object paths
// write it in hex, so 20 appears as "service0014".
constexpr std::uint16_t kVendorService = 20;
// A command whose answer starts with these same four bytes, which lets a test recognise the answer
// among other values.
const Bytes kGetClock = {0x09, 0x9A, 0x03, 0x32};

// Pads to four lower-case digits, as the object paths need: 20 gives "0014". The largest handle,
// "ffff", fills the buffer exactly with its terminator.
std::string hex4(std::uint16_t handle) {
    char text[5];
    std::snprintf(text, sizeof text, "%04x", handle);
    return text;
}

// Prints the bytes in array order, with a dash before bytes 4, 6, 8 and 10. Sixteen bytes give the
// usual groups of 8, 4, 4, 4 and 12 digits.
std::string uuidText(const sim::Uuid& uuid) {
    std::string text;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", uuid[i]);
        text += digits;
    }
    return text;
}

// Expects an array of bytes, as the element size 1 says. The data is borrowed from the variant and
// copied here, so the result may outlive it.
Bytes bytesOf(GVariant* array) {
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(array, &size, 1));
    return Bytes(data, data + size);
}

std::vector<std::string> stringsOf(GVariant* array) {
    std::vector<std::string> result;
    for (gsize i = 0; i < g_variant_n_children(array); ++i) {
        // Each child comes with a reference of its own, which VariantPtr releases once the text
        // has been copied.
        const VariantPtr child(g_variant_get_child_value(array, i));
        result.emplace_back(g_variant_get_string(child.get(), nullptr));
    }
    return result;
}

// Builds the (aya{sv}) arguments of WriteValue. The result is floating and meant to go straight
// into call, which takes it. A null type leaves the options empty.
GVariant* writeArguments(const Bytes& value, const char* type) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    if (type) g_variant_builder_add(&options, "{sv}", "type", g_variant_new_string(type));
    // Copies the bytes, so value need not outlive the message. The "@ay" below takes over this
    // variant, and "a{sv}" finishes the builder.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1);
    return g_variant_new("(@aya{sv})", bytes, &options);
}

// GetManagedObjects' answer: interfaces and properties by object path.
class ManagedObjects {
public:
    // The reply is a tuple around the dictionary. The child holds its own reference, so the reply
    // can be released as soon as the constructor is done.
    explicit ManagedObjects(VariantPtr reply) : objects_(g_variant_get_child_value(reply.get(), 0)) {}

    bool has(const std::string& path, const char* interface) const { return interfaceOf(path, interface) != nullptr; }
    // Null when the path, the interface or the property is missing. The lookup also unwraps the
    // variant around the value, so a boolean property comes back as a plain boolean.
    VariantPtr property(const std::string& path, const char* interface, const char* name) const {
        const VariantPtr properties = interfaceOf(path, interface);
        return VariantPtr(properties ? g_variant_lookup_value(properties.get(), name, nullptr) : nullptr);
    }
    // The dictionary's entries are pairs with the object path as child 0. Paths keep the order of
    // the reply, and no match gives an empty list.
    std::vector<std::string> pathsWith(const char* interface) const {
        std::vector<std::string> paths;
        for (gsize i = 0; i < g_variant_n_children(objects_.get()); ++i) {
            const VariantPtr entry(g_variant_get_child_value(objects_.get(), i));
            const VariantPtr path(g_variant_get_child_value(entry.get(), 0));
            const std::string text = g_variant_get_string(path.get(), nullptr);
            if (has(text, interface)) paths.push_back(text);
        }
        return paths;
    }

private:
    // Goes down two levels, from path to interfaces and from interface to properties. A missing
    // path skips the second lookup, which must not be given null.
    VariantPtr interfaceOf(const std::string& path, const char* interface) const {
        const VariantPtr interfaces(g_variant_lookup_value(objects_.get(), path.c_str(), G_VARIANT_TYPE("a{sa{sv}}")));
        return VariantPtr(interfaces ? g_variant_lookup_value(interfaces.get(), interface, G_VARIANT_TYPE("a{sv}"))
                                     : nullptr);
    }

    VariantPtr objects_;
};

// The PropertiesChanged signals on the bus, delivered in a context of the recorder's own that only the test
// thread runs (in wait), so the test reads them without locks.
class PropertiesRecorder {
public:
    explicit PropertiesRecorder(GDBusConnection* connection) : connection_(connection), context_(g_main_context_new()) {
        // GDBus delivers a subscription's signals in the context that is the thread's default at
        // the time of subscribing. The context is therefore pushed only around the subscribe call,
        // and other subscriptions of the thread are unaffected.
        g_main_context_push_thread_default(context_);
        // Null for sender and path means signals of all objects are recorded; values() picks by
        // path later. GDBus keeps the raw this pointer, so the recorder must stay at its address.
        subscription_ =
            g_dbus_connection_signal_subscribe(connection_, nullptr, kProperties, "PropertiesChanged", nullptr, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, &received, this, nullptr);
        g_main_context_pop_thread_default(context_);
    }
    ~PropertiesRecorder() {
        g_dbus_connection_signal_unsubscribe(connection_, subscription_);
        // Runs the sources still queued for this context after unsubscribing, before the context
        // is released.
        dispatch();
        g_main_context_unref(context_);
    }
    PropertiesRecorder(const PropertiesRecorder&) = delete;
    PropertiesRecorder& operator=(const PropertiesRecorder&) = delete;

    // Runs what has arrived so far, without waiting.
    void dispatch() {
        // FALSE makes an iteration return at once when nothing is ready, so the loop ends when the
        // queue is empty.
        while (g_main_context_iteration(context_, FALSE)) {
        }
    }
    bool waitFor(const std::function<bool()>& done) {
        // Signals reach changes_ only through dispatch, so it has to run before each check;
        // sleeping alone would show done() no new value.
        return ostrelle_test::waitUntil([&] {
            dispatch();
            return done();
        });
    }
    // Every Value a characteristic's PropertiesChanged carried, in order.
    std::vector<Bytes> values(const std::string& path) const {
        std::vector<Bytes> result;
        for (const Change& change : changes_) {
            if (change.path != path || change.interface != kCharacteristic) continue;
            // Changes without a Value, such as one that only reports Notifying, are passed over.
            if (const VariantPtr value{g_variant_lookup_value(change.changed.get(), "Value", G_VARIANT_TYPE("ay"))})
                result.push_back(bytesOf(value.get()));
        }
        return result;
    }

private:
    // One received signal. The strings are copies and changed holds its own reference, because the
    // signal's parameters belong to GDBus and end with the callback.
    struct Change {
        std::string path;
        std::string interface;
        VariantPtr changed;
    };

    static void received(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                         GVariant* parameters, gpointer self) {
        const gchar* interface = nullptr;
        // PropertiesChanged carries the interface, the changed properties and the invalidated
        // names. The first two are kept; the third is not read.
        g_variant_get_child(parameters, 0, "&s", &interface);
        static_cast<PropertiesRecorder*>(self)->changes_.push_back(
            {path, interface, VariantPtr(g_variant_get_child_value(parameters, 1))});
    }

    // Borrowed from BluezMockBus without a reference. The tests keep their recorder as a local
    // variable, so it is gone before TearDown closes the connection.
    GDBusConnection* connection_;
    GMainContext* context_;
    guint subscription_ = 0;
    std::vector<Change> changes_;
};

// Runs a simulator in this process and the mock in front of it. Tests call start themselves rather
// than relying on SetUp, because the configuration and the mock's wait differ between them.
class BluezMock : public ::testing::Test {
protected:
    void start(const std::function<void(sim::SimulatorConfig&)>& change = {},
               std::chrono::milliseconds headsetWait = BluezMockBus::kHeadsetWait) {
        sim::SimulatorConfig config = sim::defaultSimulatorConfig();
        if (change) change(config);
        // The simulator has to serve its sockets in the folder before the mock starts, since the
        // mock finds the headsets there.
        simulator_ = std::make_unique<sim::Simulator>(std::move(config), folder_.path().string());
        simulator_->start();
        bus_ = std::make_unique<BluezMockBus>(folder_.path().string(), headsetWait);
        const json list = simulator_->deviceList();
        // Picks the headset that offers Bluetooth LE; with several, the last one listed. A device
        // without the "ble" key counts as not offering it.
        for (const json& device : list["devices"])
            if (device.value("ble", false)) mainModel_ = device["address"].get<std::string>();
        ASSERT_FALSE(mainModel_.empty()) << "the default headsets have no main model over Bluetooth LE";
    }
    void TearDown() override {
        // The mock goes before the simulator, so it does not see its headsets vanish while it is
        // still running.
        bus_.reset();
        simulator_.reset();
    }

    sim::Headset& mainModelHeadset() { return simulator_->headset(sim::parseAddress(mainModel_)); }
    std::string device() const { return BluezMockBus::devicePath(mainModel_); }
    // Only for characteristics of the vendor service, because the service part of the path is
    // fixed. Handle 0x21 would give a path ending in "/service0014/char0021".
    std::string characteristic(std::uint16_t handle) const {
        return device() + "/service" + hex4(kVendorService) + "/char" + hex4(handle);
    }
    ManagedObjects managedObjects() const {
        return ManagedObjects(bus_->call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects"));
    }
    // Asks the mock for the current value, unlike ManagedObjects, which is a snapshot. A missing
    // object or property throws BusCallError here instead of giving null.
    VariantPtr property(const std::string& path, const char* interface, const char* name) const {
        const VariantPtr reply = bus_->call(path, kProperties, "Get", g_variant_new("(ss)", interface, name));
        GVariant* value = nullptr;
        // "v" unwraps the variant and returns a new reference, which the VariantPtr below owns.
        g_variant_get(reply.get(), "(v)", &value);
        return VariantPtr(value);
    }
    bool flag(const std::string& path, const char* interface, const char* name) const {
        return g_variant_get_boolean(property(path, interface, name).get()) != FALSE;
    }
    // Connect comes first because the characteristic's object is only exported once the link is
    // up. The subscription lets the headset's answers show as Value changes.
    void connectAndSubscribe() {
        bus_->call(device(), kDevice, "Connect");
        bus_->call(characteristic(sim::gatt_handle::kResponse), kCharacteristic, "StartNotify");
    }
    // Returns when the mock has replied to the write. The "request" type asks for the headset's
    // response, so its status can come back as a D-Bus error.
    void writeCommand(const Bytes& value) const {
        bus_->call(characteristic(sim::gatt_handle::kCommand), kCharacteristic, "WriteValue",
                   writeArguments(value, "request"));
    }
    // The D-Bus error a call ends with; empty when it succeeded.
    template <class Call>
    static std::string errorOf(Call call) {
        // Only BusCallError is turned into a name; other exceptions pass through and fail the
        // test.
        try {
            call();
        } catch (const BusCallError& error) {
            return error.name();
        }
        return {};
    }

    // Declared first and so destroyed last, after the simulator and the mock that use the folder.
    ostrelle_test::TempDir folder_;
    std::unique_ptr<sim::Simulator> simulator_;
    std::unique_ptr<BluezMockBus> bus_;
    std::string mainModel_;
};

TEST_F(BluezMock, ListsTheAdapterAndEveryHeadsetOfTheSimulator) {
    // Headset 1 gets a broken name and no system connection, headset 2 loses its bond, and the
    // others keep the defaults, so both values of the flags are compared below.
    start([](sim::SimulatorConfig& config) {
        config.headsets[1].osConnected = false;
        config.headsets[1].name = "Pa\xFFvik";  // not UTF-8
        config.headsets[2].paired = false;
    });
    const ManagedObjects objects = managedObjects();
    const std::string adapter = BluezMockBus::kAdapterPath;
    EXPECT_TRUE(g_variant_get_boolean(objects.property(adapter, "org.bluez.Adapter1", "Powered").get()));
    EXPECT_EQ(stringsOf(objects.property(adapter, "org.bluez.Adapter1", "Roles").get()),
              (std::vector<std::string>{"central", "peripheral"}));

    const json devices = simulator_->deviceList()["devices"];
    // The loop below only looks up headsets the simulator lists, so this count is what catches an
    // extra device object.
    EXPECT_EQ(objects.pathsWith(kDevice).size(), devices.size());
    for (const json& listed : devices) {
        const std::string address = listed["address"];
        SCOPED_TRACE(address);
        const std::string path = BluezMockBus::devicePath(address);
        // The raw bytes are used because a JSON string cannot carry an invalid UTF-8 byte.
        const auto nameBytes = listed["name_bytes"].get<std::vector<std::uint8_t>>();
        // Shown as bluetoothd shows names: valid UTF-8, a byte that is not replaced by U+FFFD.
        std::string name;
        // The six bytes of the changed name become eight: five are kept and 0xFF turns into the
        // three bytes of U+FFFD.
        for (std::uint8_t byte : nameBytes)
            name += byte == 0xFF ? std::string("\xEF\xBF\xBD") : std::string(1, static_cast<char>(byte));
        EXPECT_STREQ(g_variant_get_string(objects.property(path, kDevice, "Address").get(), nullptr), address.c_str());
        EXPECT_STREQ(g_variant_get_string(objects.property(path, kDevice, "Name").get(), nullptr), name.c_str());
        EXPECT_STREQ(g_variant_get_string(objects.property(path, kDevice, "Alias").get(), nullptr), name.c_str());
        EXPECT_EQ(g_variant_get_boolean(objects.property(path, kDevice, "Connected").get()) != FALSE,
                  listed["os_connected"].get<bool>());
        EXPECT_EQ(g_variant_get_boolean(objects.property(path, kDevice, "Paired").get()) != FALSE,
                  listed["paired"].get<bool>());
        EXPECT_EQ(g_variant_get_boolean(objects.property(path, kDevice, "Bonded").get()) != FALSE,
                  listed["paired"].get<bool>());
        // A headset connected to the system still has no resolved services, as nobody has called
        // Connect on the mock yet.
        EXPECT_FALSE(g_variant_get_boolean(objects.property(path, kDevice, "ServicesResolved").get()));
        EXPECT_STREQ(g_variant_get_string(objects.property(path, kDevice, "Adapter").get(), nullptr), adapter.c_str());
    }
}

TEST_F(BluezMock, RefreshMirrorsTheSimulatorsList) {
    start();
    const std::string address = sim::formatAddress(simulator_->headsets()[1]->address());
    simulator_->control({{"op", "set"}, {"address", address}, {"name", "Renamed"}, {"os_connected", false}});
    bus_->refresh();
    const std::string path = BluezMockBus::devicePath(address);
    // Read straight after refresh without polling, so the mock must have updated its objects
    // before it replies to Refresh.
    EXPECT_STREQ(g_variant_get_string(property(path, kDevice, "Name").get(), nullptr), "Renamed");
    EXPECT_FALSE(flag(path, kDevice, "Connected"));
}

TEST_F(BluezMock, ConnectExportsTheGattDatabaseAndResolvesServices) {
    start();
    bus_->call(device(), kDevice, "Connect");
    // Neither flag is polled for: the reply to Connect has to come after the link is up and the
    // services are resolved.
    EXPECT_TRUE(flag(device(), kDevice, "Connected"));
    EXPECT_TRUE(flag(device(), kDevice, "ServicesResolved"));

    const ManagedObjects objects = managedObjects();
    // The order matters: the expected flags are collected in this order and compared as a
    // sequence. A characteristic with the write and notify bits must list "write" before "notify".
    const std::pair<std::uint32_t, const char*> flagNames[] = {
        {sim::gatt_property::kRead, "read"},
        {sim::gatt_property::kWriteWithoutResponse, "write-without-response"},
        {sim::gatt_property::kWrite, "write"},
        {sim::gatt_property::kNotify, "notify"}};
    for (const sim::GattServiceEntry& service : sim::gattLayout()) {
        const std::string servicePath = device() + "/service" + hex4(service.handle);
        SCOPED_TRACE(servicePath);
        ASSERT_TRUE(objects.has(servicePath, "org.bluez.GattService1"));
        EXPECT_EQ(g_variant_get_string(objects.property(servicePath, "org.bluez.GattService1", "UUID").get(), nullptr),
                  uuidText(service.uuid));
        EXPECT_TRUE(g_variant_get_boolean(objects.property(servicePath, "org.bluez.GattService1", "Primary").get()));
        EXPECT_EQ(
            g_variant_get_string(objects.property(servicePath, "org.bluez.GattService1", "Device").get(), nullptr),
            device());
        for (const sim::GattCharacteristicEntry& entry : service.characteristics) {
            const std::string path = servicePath + "/char" + hex4(entry.handle);
            SCOPED_TRACE(path);
            ASSERT_TRUE(objects.has(path, kCharacteristic));
            EXPECT_EQ(g_variant_get_string(objects.property(path, kCharacteristic, "UUID").get(), nullptr),
                      uuidText(entry.uuid));
            EXPECT_EQ(g_variant_get_string(objects.property(path, kCharacteristic, "Service").get(), nullptr),
                      servicePath);
            std::vector<std::string> expected;
            for (const auto& [bit, name] : flagNames)
                if (entry.properties & bit) expected.emplace_back(name);
            EXPECT_EQ(stringsOf(objects.property(path, kCharacteristic, "Flags").get()), expected);
            EXPECT_FALSE(g_variant_get_boolean(objects.property(path, kCharacteristic, "Notifying").get()));
        }
    }
}

TEST_F(BluezMock, ConnectWithoutResolvingLeavesServicesUnresolved) {
    start();
    // Has to be set before Connect, which is the call that would otherwise resolve the services.
    bus_->setResolveServices(mainModel_, false);
    bus_->call(device(), kDevice, "Connect");
    EXPECT_TRUE(flag(device(), kDevice, "Connected"));
    EXPECT_FALSE(flag(device(), kDevice, "ServicesResolved"));
    EXPECT_TRUE(managedObjects().pathsWith("org.bluez.GattService1").empty());
}

TEST_F(BluezMock, ConnectFailsForAHeadsetWithoutBluetoothLowEnergy) {
    start();
    const std::string classic = BluezMockBus::devicePath(sim::formatAddress(simulator_->headsets()[1]->address()));
    // Guards the choice of headset 1: if the default configuration gave it Bluetooth LE, the
    // failure expected below would prove nothing.
    ASSERT_FALSE(simulator_->headsets()[1]->config().ble);
    EXPECT_EQ(errorOf([&] { bus_->call(classic, kDevice, "Connect"); }), "org.bluez.Error.Failed");
}

TEST_F(BluezMock, AWritesAnswerAndWhatFollowsItComeAsValueChangesInOrder) {
    start();
    connectAndSubscribe();
    EXPECT_TRUE(flag(characteristic(sim::gatt_handle::kResponse), kCharacteristic, "Notifying"));
    const Bytes acknowledgement = {0xFF, 0x04, 0x01};
    // Set up before the write but expected as the second value: it has to follow the answer to the
    // command and not overtake it.
    mainModelHeadset().inject({sim::CommandChannel::Gatt, acknowledgement, 0x0332, sim::gatt_handle::kResponse});

    // Must exist before the write, since a subscription does not receive signals sent earlier.
    PropertiesRecorder recorder(bus_->connection());
    writeCommand(kGetClock);
    const std::string response = characteristic(sim::gatt_handle::kResponse);
    // An assertion rather than an expectation, because both elements are indexed next. The size
    // check after it protects begin() + 4 in the same way.
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.values(response).size() >= 2; }));
    const std::vector<Bytes> values = recorder.values(response);
    ASSERT_GE(values[0].size(), kGetClock.size());
    EXPECT_EQ(Bytes(values[0].begin(), values[0].begin() + 4), kGetClock) << "the clock answer first";
    EXPECT_EQ(values[1], acknowledgement);
    EXPECT_EQ(bus_->lastWriteType(characteristic(sim::gatt_handle::kCommand)), "request");
}

// A headset that notifies before it answers the write: the Value change is on the bus before the write's reply.
TEST_F(BluezMock, NotificationsSentBeforeTheWritesResponseComeBeforeItsReply) {
    start([](sim::SimulatorConfig& config) {
        for (sim::HeadsetConfig& headset : config.headsets)
            headset.faults.gattAnswerOrder = sim::GattAnswerOrder::NotificationFirst;
    });
    connectAndSubscribe();
    PropertiesRecorder recorder(bus_->connection());
    writeCommand(kGetClock);
    // One dispatch without waiting is the point of the test. Signals and replies share a
    // connection and arrive in order, so a notification sent before the reply is already queued
    // here; waitFor would also accept a late one.
    recorder.dispatch();
    EXPECT_EQ(recorder.values(characteristic(sim::gatt_handle::kResponse)).size(), 1u);
}

TEST_F(BluezMock, TheHeadsetsWriteStatusesBecomeBluezErrors) {
    start();
    connectAndSubscribe();
    // One fault and the outcome of a write under it. An empty error means success, and message
    // only has to occur somewhere in the error text.
    struct Case {
        const char* name;
        std::function<void(sim::Faults&)> fault;
        const char* error;
        const char* message;
    };
    const Case cases[] = {
        {"success", [](sim::Faults&) {}, "", ""},
        {"unreachable", [](sim::Faults& f) { f.writeStatusOf[sim::gatt_handle::kCommand] = 1; },
         "org.bluez.Error.Failed", "Not connected"},
        {"protocol error", [](sim::Faults& f) { f.writeStatusOf[sim::gatt_handle::kCommand] = 2; },
         "org.bluez.Error.Failed", "ATT error"},
        {"access denied", [](sim::Faults& f) { f.writeStatusOf[sim::gatt_handle::kCommand] = 3; },
         "org.bluez.Error.NotAuthorized", ""},
        // bluetoothd raises a bonded link's security itself and writes again; without a bond it cannot
        // (the headset's demand stays met on that link once access was asked for: the bond comes second)
        {"needs encryption, no bond", [](sim::Faults& f) { f.requireAccess = true; }, "org.bluez.Error.NotPermitted",
         "Not paired"},
        {"needs encryption, bonded", [](sim::Faults& f) { f.requireAccess = true; }, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set on every round, so that the missing bond of one case does not carry over into the
        // next.
        bus_->setPaired(mainModel_, std::string(c.name) != "needs encryption, no bond");
        // Starts from default faults each time, so a case does not have to undo what the one
        // before it set.
        sim::Faults faults;
        c.fault(faults);
        simulator_->setFaults(mainModelHeadset().address(), faults);
        std::string message;
        const std::string error = errorOf([&] {
            // errorOf keeps only the error's name, so the text is saved here and the exception
            // thrown on to it.
            try {
                writeCommand(kGetClock);
            } catch (const BusCallError& e) {
                message = e.what();
                throw;
            }
        });
        EXPECT_EQ(error, c.error);
        // Looking for an empty string succeeds at position 0, even in the empty message of a
        // successful write, so cases without a text pass.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST_F(BluezMock, ACallWithArgumentsOfOtherTypesIsRefusedAsBluetoothdDoes) {
    start();
    bus_->call(device(), kDevice, "Connect");
    GVariantBuilder options;
    // The options are a{ss} where WriteValue takes a{sv}; the bytes are valid, so the type of the
    // options is all that can be refused.
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&options, "{ss}", "type", "request");
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kGetClock.data(), kGetClock.size(), 1);
    EXPECT_EQ(errorOf([&] {
                  bus_->call(characteristic(sim::gatt_handle::kCommand), kCharacteristic, "WriteValue",
                             g_variant_new("(@aya{ss})", bytes, &options));
              }),
              "org.freedesktop.DBus.Error.InvalidArgs");
    // The types must be checked before anything is sent on, and connecting alone must leave no
    // command in the log.
    EXPECT_TRUE(mainModelHeadset().commandLog().empty()) << "the headset got nothing";
}

TEST_F(BluezMock, PairAsksTheHeadsetOverTheOpenLink) {
    start([](sim::SimulatorConfig& config) {
        // Takes the bond from the headsets with Bluetooth LE, the main model among them, and
        // leaves the others paired.
        for (sim::HeadsetConfig& headset : config.headsets) headset.paired = !headset.ble;
    });
    EXPECT_EQ(errorOf([&] { bus_->call(device(), kDevice, "Pair"); }), "org.bluez.Error.Failed") << "no link yet";
    EXPECT_FALSE(flag(device(), kDevice, "Paired"));
    bus_->call(device(), kDevice, "Connect");
    bus_->call(device(), kDevice, "Pair");
    EXPECT_TRUE(flag(device(), kDevice, "Paired"));
    EXPECT_TRUE(flag(device(), kDevice, "Bonded"));
    // The bond made above still stands, so a second Pair is answered with its own error and not
    // with success.
    EXPECT_EQ(errorOf([&] { bus_->call(device(), kDevice, "Pair"); }), "org.bluez.Error.AlreadyExists");
}

TEST_F(BluezMock, AWithheldAnswerLeavesEveryOtherCallAnswered) {
    start();
    connectAndSubscribe();
    sim::Faults silent;
    silent.silentLink = true;
    simulator_->setFaults(mainModelHeadset().address(), silent);
    std::string writeError;
    // The write blocks until it is answered, so it runs in a second thread while this one makes
    // other calls. writeError is read only after join, which orders the two accesses.
    std::thread writer([&] { writeError = errorOf([&] { writeCommand(kGetClock); }); });
    const std::string command = characteristic(sim::gatt_handle::kCommand);
    // Waits until the mock has recorded the write, so the calls below really happen while its
    // answer is outstanding.
    EXPECT_TRUE(ostrelle_test::waitUntil([&] { return bus_->lastWriteType(command) == "request"; }));

    EXPECT_TRUE(flag(device(), kDevice, "Connected"));
    // Counts the characteristics of all the simulator's services together; the number has to
    // follow a change of its GATT layout.
    EXPECT_EQ(managedObjects().pathsWith(kCharacteristic).size(), 5u);
    // Ends the pending write. Without it the client's 20 second call timeout would come before the
    // mock's 30 second wait, and the error would be "unknown" rather than the one expected.
    bus_->call(device(), kDevice, "Disconnect");
    writer.join();
    EXPECT_EQ(writeError, "org.bluez.Error.Failed") << "the write ends with the link";
    EXPECT_FALSE(flag(device(), kDevice, "Connected"));
    EXPECT_TRUE(managedObjects().pathsWith(kCharacteristic).empty());
}

TEST_F(BluezMock, AnUnansweredWriteFailsOnceTheMocksWaitRunsOut) {
    // Far below the 20 second call timeout, so the error comes from the mock. The limit covers
    // each of its waits, so connecting and subscribing must be answered within 200 ms as well.
    start({}, 200ms);
    connectAndSubscribe();
    sim::Faults silent;
    silent.silentLink = true;
    simulator_->setFaults(mainModelHeadset().address(), silent);
    EXPECT_EQ(errorOf([&] { writeCommand(kGetClock); }), "org.bluez.Error.Failed");
    EXPECT_TRUE(flag(device(), kDevice, "Connected")) << "a slow headset is still connected";
}

TEST_F(BluezMock, ALinkTheHeadsetDropsEndsTheConnection) {
    start();
    connectAndSubscribe();
    // True confirms that there was a link to drop; otherwise the wait below would test nothing.
    ASSERT_TRUE(mainModelHeadset().dropLink(sim::CommandChannel::Gatt));
    // The drop starts at the headset and no D-Bus call waits for it, so this has to be polled. The
    // checks that follow are not, so the GATT objects must be gone by the time Connected reads
    // false.
    EXPECT_TRUE(ostrelle_test::waitUntil([&] { return !flag(device(), kDevice, "Connected"); }));
    EXPECT_FALSE(flag(device(), kDevice, "ServicesResolved"));
    EXPECT_TRUE(managedObjects().pathsWith("org.bluez.GattService1").empty());
    EXPECT_TRUE(managedObjects().pathsWith(kCharacteristic).empty());

    bus_->call(device(), kDevice, "Connect");  // and the headset takes a new link
    EXPECT_TRUE(flag(device(), kDevice, "ServicesResolved"));
}

TEST_F(BluezMock, BluetoothdLeavesTheBusAndComesBack) {
    start();
    bus_->stopBluetoothd();
    // This error comes from the bus daemon, which answers for a name without an owner.
    EXPECT_EQ(errorOf([&] { managedObjects(); }), "org.freedesktop.DBus.Error.ServiceUnknown");
    bus_->startBluetoothd();
    // Needs no wait, because startBluetoothd returns only after org.bluez has answered a call.
    EXPECT_TRUE(managedObjects().has(device(), kDevice));
}

TEST_F(BluezMock, TheAdapterCanBeBlockedRemovedAndAddedAgain) {
    start();
    const std::string adapter = BluezMockBus::kAdapterPath;
    // Properties.Set takes the value inside a variant; "v" wraps the floating boolean and takes it
    // over.
    const auto setPowered = [&](bool on) {
        bus_->call(adapter, kProperties, "Set",
                   g_variant_new("(ssv)", "org.bluez.Adapter1", "Powered", g_variant_new_boolean(on)));
    };
    // Gives the block below a link to end; without it the Connected check would not show that
    // blocking did anything.
    bus_->call(device(), kDevice, "Connect");
    bus_->setBlocked(true);
    EXPECT_FALSE(flag(adapter, "org.bluez.Adapter1", "Powered"));
    EXPECT_FALSE(flag(device(), kDevice, "Connected")) << "the radio's links end with it";
    EXPECT_EQ(errorOf([&] { setPowered(true); }), "org.bluez.Error.Blocked");
    bus_->setBlocked(false);
    // Powered is set explicitly after unblocking, and the same call that was refused a moment ago
    // must now succeed.
    setPowered(true);
    EXPECT_TRUE(flag(adapter, "org.bluez.Adapter1", "Powered"));

    bus_->removeAdapter();
    EXPECT_TRUE(managedObjects().pathsWith("org.bluez.Adapter1").empty());
    // The headsets' objects must go together with the adapter and, as the last check shows, come
    // back with it in full number.
    EXPECT_TRUE(managedObjects().pathsWith(kDevice).empty());
    bus_->addAdapter();
    EXPECT_EQ(managedObjects().pathsWith(kDevice).size(), simulator_->headsets().size());
}

}  // namespace
