// BlueZ's answers read into records, its text forms, and its errors in the Bluetooth LE layer's terms.
#include <gtest/gtest.h>

#include "platform/bluez_errors.hpp"
#include "platform/bluez_objects.hpp"

namespace ostrelle::platform::bluez {
namespace {

// The type string matters to the parse: it makes the quoted keys object paths, where the parser
// would otherwise take them for plain strings. The result is a full reference, not a floating one,
// so the caller must unref it. Text that does not fit the type fails the expectation.
GVariant* managedObjectsFromText(const char* text) {
    GError* error = nullptr;
    GVariant* value = g_variant_parse(G_VARIANT_TYPE("(a{oa{sa{sv}}})"), text, nullptr, nullptr, &error);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    return value;
}

TEST(BluezObjects, ReadsAdaptersPairedDevicesAndGattObjectsFromTheObjectManager) {
    // Entries stand out of order on purpose: hci1 before hci0, device 02 before 01, service0010
    // before service000c. The index checks below therefore prove sorting and not just the order of
    // the answer. The comma before the closing bracket makes the text a one-element tuple.
    GVariant* answer = managedObjectsFromText(R"(({
        '/org/bluez/hci1': {'org.bluez.Adapter1': {'Powered': <false>, 'PowerState': <'off-blocked'>}},
        '/org/bluez/hci0': {'org.bluez.Adapter1': {'Powered': <true>, 'Roles': <['central', 'peripheral']>}},
        '/org/bluez/hci0/dev_02_0E_57_00_00_02': {'org.bluez.Device1': {'Address': <'02:0E:57:00:00:02'>,
            'Alias': <'02-0E-57-00-00-02'>, 'Paired': <false>, 'Bonded': <true>}},
        '/org/bluez/hci0/dev_02_0E_57_00_00_01': {'org.bluez.Device1': {'Address': <'02:0E:57:00:00:01'>,
            'Name': <'Strova Tessel'>, 'Alias': <'My headset'>, 'Paired': <true>, 'Connected': <true>,
            'ServicesResolved': <true>}},
        '/org/bluez/hci0/dev_02_0E_57_00_00_09': {'org.bluez.Device1': {'Address': <'not an address'>}},
        '/org/bluez/hci0/dev_02_0E_57_00_00_01/service0010': {'org.bluez.GattService1': {
            'UUID': <'0000180F-0000-1000-8000-00805f9b34fb'>, 'Primary': <true>}},
        '/org/bluez/hci0/dev_02_0E_57_00_00_01/service000c': {'org.bluez.GattService1': {
            'UUID': <'a6ed0201-d344-460a-8075-b9e8ec90d71b'>}},
        '/org/bluez/hci0/dev_02_0E_57_00_00_01/service000c/char000d': {'org.bluez.GattCharacteristic1': {
            'UUID': <'a6ed0202-d344-460a-8075-b9e8ec90d71b'>,
            'Service': <objectpath '/org/bluez/hci0/dev_02_0E_57_00_00_01/service000c'>,
            'Flags': <['read', 'write', 'notify', 'indicate', 'write-without-response', 'reliable-write']>}}
    },))");
    const Objects objects = readObjects(answer);
    // The answer is released before any check, so the records must hold their own copies; a view
    // into the variant would dangle from here on.
    g_variant_unref(answer);

    // Asserted rather than expected, because the checks after it index into the vector.
    ASSERT_EQ(objects.adapters.size(), 2u);
    EXPECT_EQ(objects.adapters[0].path, "/org/bluez/hci0");  // the default adapter first
    EXPECT_TRUE(objects.adapters[0].powered);
    EXPECT_EQ(objects.adapters[0].roles, (std::vector<std::string>{"central", "peripheral"}));
    // Second in order is hci1, whose PowerState of off-blocked is what sets the flag.
    EXPECT_TRUE(objects.adapters[1].blocked);

    ASSERT_EQ(objects.devices.size(), 2u);  // the one without a readable address is left out
    // The first pair of digits in the text is the highest byte of the 48-bit number:
    // 02:0E:57:00:00:01 gives 0x020E57000001.
    EXPECT_EQ(objects.devices[0].address, 0x020E57000001u);
    EXPECT_EQ(objects.devices[0].name, "Strova Tessel");  // the device's own name over the user's alias
    EXPECT_TRUE(objects.devices[0].paired && objects.devices[0].connected && objects.devices[0].servicesResolved);
    EXPECT_EQ(objects.devices[1].name, "02-0E-57-00-00-02");  // no name: the alias
    EXPECT_TRUE(objects.devices[1].paired);                   // bonded counts as paired
    // This device has no Connected property at all, so a missing flag reads as false.
    EXPECT_FALSE(objects.devices[1].connected);

    ASSERT_EQ(objects.services.size(), 2u);
    // The handle comes from the hex digits that end the path: service000c is 0x000c and sorts
    // before service0010, 0x0010.
    EXPECT_EQ(objects.services[0].handle, 0x000c);  // handle order
    // UUID bytes are kept in the order of the text, so 0000180F gives 00 00 18 0F and index 3
    // holds 0F.
    EXPECT_EQ(objects.services[1].uuid[3], 0x0F);   // upper-case digits read too
    ASSERT_EQ(objects.characteristics.size(), 1u);
    EXPECT_EQ(objects.characteristics[0].handle, 0x000d);
    EXPECT_EQ(objects.characteristics[0].servicePath, objects.services[0].path);
    // GATT property bits: read 2, write without response 4, write 8, notify 16, indicate 32,
    // together 62. The reliable-write flag adds no bit here.
    EXPECT_EQ(objects.characteristics[0].properties, 2u | 4u | 8u | 16u | 32u);
}

TEST(BluezObjects, AnythingButTheObjectManagersAnswerReadsAsNoObjects) {
    // g_variant_new gives a floating reference; sinking it makes the test the owner, so that the
    // unref below balances.
    GVariant* wrong = g_variant_ref_sink(g_variant_new("(s)", "nothing"));
    const Objects objects = readObjects(wrong);
    g_variant_unref(wrong);
    EXPECT_TRUE(objects.devices.empty() && objects.adapters.empty());
    // A null answer is allowed too and reads as empty, so callers need no check of their own.
    EXPECT_TRUE(readObjects(nullptr).devices.empty());
}

TEST(BluezTexts, AddressesUuidsAndHandlesInBluezForm) {
    EXPECT_EQ(parseAddress("00:1A:7D:DA:71:13"), 0x001A7DDA7113u);
    EXPECT_EQ(parseAddress("00:1a:7d:da:71:13"), 0x001A7DDA7113u);
    // In turn: empty, one group short, one group too many, the wrong separator, and a letter that
    // is no hex digit.
    for (const char* bad : {"", "00:1A:7D:DA:71", "00:1A:7D:DA:71:13:00", "00-1A-7D-DA-71-13", "0G:1A:7D:DA:71:13"})
        EXPECT_FALSE(parseAddress(bad)) << bad;
    // Leading zeros must survive: the top byte is 0, yet the text starts with 00. Output is
    // upper-case whichever case was read.
    EXPECT_EQ(formatAddress(0x001A7DDA7113), "00:1A:7D:DA:71:13");

    const auto uuid = parseUuid("0000fff1-0000-1000-8000-00805F9B34FB");
    ASSERT_TRUE(uuid);
    EXPECT_EQ((*uuid)[2], 0xFF);
    EXPECT_EQ((*uuid)[15], 0xFB);
    // The second text has the right length of 36 but its dashes in the wrong places, so a length
    // check alone would not do. Braces and a non-hex last digit are refused as well.
    for (const char* bad : {"", "0000fff10000-1000-8000-00805f9b34fb0", "{0000fff1-0000-1000-8000-00805f9b34fb}",
                            "0000fff1-0000-1000-8000-00805f9b34fx"})
        EXPECT_FALSE(parseUuid(bad)) << bad;

    EXPECT_EQ(handleFromPath("/org/bluez/hci0/dev_X/service000c"), 0x000c);
    // With nested objects the last path element decides: the characteristic's 00fe, not the 000c
    // of the service above it.
    EXPECT_EQ(handleFromPath("/org/bluez/hci0/dev_X/service000c/char00fe"), 0x00fe);
    EXPECT_EQ(handleFromPath("/org/bluez/hci0/dev_X/service000c/char00fe/desc0100"), 0x0100);
    // Refused for having no handle element, two digits instead of four, a non-hex digit, and an
    // element that is neither service, char nor desc.
    for (const char* bad : {"/org/bluez/hci0", "/org/bluez/hci0/dev_X/service0c", "/a/char00fg", "/a/x000c"})
        EXPECT_FALSE(handleFromPath(bad)) << bad;

    // A path counts as being within itself.
    EXPECT_TRUE(pathWithin("/org/bluez/hci0/dev_A", "/org/bluez/hci0/dev_A"));
    EXPECT_TRUE(pathWithin("/org/bluez/hci0/dev_A/service000c", "/org/bluez/hci0/dev_A"));
    // A bare prefix comparison would accept this one, since dev_AB begins with dev_A; the match
    // has to end at a slash or at the end of the path.
    EXPECT_FALSE(pathWithin("/org/bluez/hci0/dev_AB/service000c", "/org/bluez/hci0/dev_A"));
}

// One bus failure and the outcome expected of it. Rows with a status leave code at 0, which the
// loop then never reads.
struct ErrorCase {
    const char* name;
    const char* message;
    std::optional<GattStatus> status;  // nothing: raised as a PlatformError with this code
    std::uint32_t code;
};

TEST(BluezErrors, GattFailuresBecomeStatusesOrPlatformErrors) {
    // The name alone does not settle the outcome. NotPermitted with "Not paired" raises the
    // encryption error but with "Write not permitted" is a ProtocolError; Failed with "Not
    // connected" is Unreachable but with an ATT error is a ProtocolError.
    const ErrorCase cases[] = {
        {"org.bluez.Error.NotPermitted", "Not paired", std::nullopt, error_code::kInsufficientEncryption},
        {"org.bluez.Error.NotAuthorized", "Operation Not Authorized", GattStatus::AccessDenied, 0},
        {"org.bluez.Error.Failed", "Not connected", GattStatus::Unreachable, 0},
        {"org.bluez.Error.NotConnected", "", GattStatus::Unreachable, 0},
        {"org.freedesktop.DBus.Error.UnknownObject", "", GattStatus::Unreachable, 0},
        {"org.bluez.Error.NotPermitted", "Write not permitted", GattStatus::ProtocolError, 0},
        {"org.bluez.Error.NotSupported", "", GattStatus::ProtocolError, 0},
        {"org.bluez.Error.InvalidValueLength", "", GattStatus::ProtocolError, 0},
        {"org.bluez.Error.Failed", "Operation failed with ATT error: 0x0e", GattStatus::ProtocolError, 0},
        {"org.bluez.Error.InProgress", "", GattStatus::ProtocolError, 0},
        {"timeout", "", std::nullopt, error_code::kTimeout},
        {"cancelled", "", std::nullopt, error_code::kDeviceNotConnected},
        {"org.freedesktop.DBus.Error.ServiceUnknown", "", std::nullopt, error_code::kDeviceNotConnected},
        {"org.freedesktop.DBus.Error.NoReply", "", std::nullopt, error_code::kDeviceNotConnected},
    };
    for (const ErrorCase& c : cases) {
        const BusCallError failure{c.name, c.message};
        if (c.status) {
            EXPECT_EQ(gattStatusOf(failure), *c.status) << c.name << " " << c.message;
            continue;
        }
        try {
            gattStatusOf(failure);
            // Reached only if nothing was thrown; without it a status returned by mistake would
            // pass unnoticed.
            ADD_FAILURE() << c.name << " gave a status";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.code(), c.code) << c.name;
            // The direct conversion must agree with the error that gattStatusOf throws.
            EXPECT_EQ(platformErrorOf(failure).code(), c.code) << c.name;
        }
    }
}

}  // namespace
}  // namespace ostrelle::platform::bluez
