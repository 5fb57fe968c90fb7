/*
 * Turns the object manager's nested reply into flat, sorted lists of devices, adapters, services
 * and characteristics. readObjects walks every object and each of its interfaces, and
 * readInterface picks the fields it needs through Properties and appends a record. The parsers
 * below it report malformed text as an empty optional, which makes readInterface drop that one
 * record and carry on with the rest. All strings are copied into the records, so the result does
 * not depend on the reply's lifetime.
 */
#include "platform/bluez_objects.hpp"

#include <algorithm>
#include <cstdio>

namespace ostrelle::platform::bluez {

namespace {

// The parsers rely on -1 for a character that is no hex digit; they test for a negative value
// before combining digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One interface's properties, a{sv}.
class Properties {
public:
    // Borrows the dictionary without taking a reference, so it must not outlive the caller's
    // GVariant.
    explicit Properties(GVariant* dictionary) : dictionary_(dictionary) {}
    std::optional<std::string> text(const char* name) const {
        // Looked up without an expected type because two types are accepted below: plain strings,
        // and object paths such as a characteristic's "Service". A value of another type counts as
        // missing.
        GVariant* value = g_variant_lookup_value(dictionary_, name, nullptr);
        if (!value) return std::nullopt;
        std::optional<std::string> result;
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
            g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
            result = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        return result;
    }
    bool flag(const char* name) const {
        // The lookup gives null for a missing property and for one that is not a boolean, so both
        // read as false.
        GVariant* value = g_variant_lookup_value(dictionary_, name, G_VARIANT_TYPE_BOOLEAN);
        if (!value) return false;
        const bool result = g_variant_get_boolean(value);
        g_variant_unref(value);
        return result;
    }
    std::vector<std::string> texts(const char* name) const {
        std::vector<std::string> result;
        GVariant* value = g_variant_lookup_value(dictionary_, name, G_VARIANT_TYPE_STRING_ARRAY);
        if (!value) return result;
        gsize count = 0;
        // Only the array is allocated here; the strings still belong to value. They are therefore
        // copied before value is released, and g_free takes the array alone.
        const gchar** items = g_variant_get_strv(value, &count);
        for (gsize i = 0; i < count; ++i) result.emplace_back(items[i]);
        g_free(items);
        g_variant_unref(value);
        return result;
    }

private:
    GVariant* dictionary_;
};

void readInterface(Objects& objects, const std::string& path, const char* interface, GVariant* dictionary) {
    const Properties properties(dictionary);
    const std::string_view name(interface);
    if (name == kDeviceInterface) {
        const auto addressText = properties.text("Address");
        // The address is the one property a device cannot do without; the others fall back to
        // false or to empty text.
        const auto address = addressText ? parseAddress(*addressText) : std::nullopt;
        if (!address) return;
        Device device;
        device.path = path;
        device.address = *address;
        device.name = properties.text("Name").value_or(properties.text("Alias").value_or(""));
        // Either property is enough, so a device that reports only one of them still counts as
        // paired.
        device.paired = properties.flag("Paired") || properties.flag("Bonded");
        device.connected = properties.flag("Connected");
        device.servicesResolved = properties.flag("ServicesResolved");
        objects.devices.push_back(std::move(device));
    } else if (name == kAdapterInterface) {
        Adapter adapter;
        adapter.path = path;
        adapter.powered = properties.flag("Powered");
        adapter.blocked = properties.text("PowerState").value_or("") == "off-blocked";
        adapter.roles = properties.texts("Roles");
        objects.adapters.push_back(std::move(adapter));
    } else if (name == kServiceInterface) {
        // The handle comes from the object's path, not from a property, so a path without a
        // readable handle drops the service even when its UUID is good.
        const auto handle = handleFromPath(path);
        const auto uuid = parseUuid(properties.text("UUID").value_or(""));
        if (!handle || !uuid) return;
        objects.services.push_back(Service{path, *handle, *uuid});
    } else if (name == kCharacteristicInterface) {
        const auto handle = handleFromPath(path);
        const auto uuid = parseUuid(properties.text("UUID").value_or(""));
        const auto service = properties.text("Service");
        if (!handle || !uuid || !service) return;
        objects.characteristics.push_back(
            Characteristic{path, *service, *handle, *uuid, propertiesFromFlags(properties.texts("Flags"))});
    }
}

}  // namespace

Objects readObjects(GVariant* managedObjects) {
    Objects objects;
    // The whole type is checked once here, so the fixed format strings in the loops below cannot
    // meet a value of another shape. A null or differently typed reply gives empty lists.
    if (!managedObjects || !g_variant_is_of_type(managedObjects, G_VARIANT_TYPE("(a{oa{sa{sv}}})"))) return objects;
    GVariant* all = g_variant_get_child_value(managedObjects, 0);
    GVariantIter objectIter;
    g_variant_iter_init(&objectIter, all);
    const gchar* path = nullptr;
    GVariant* interfaces = nullptr;
    // "&o" lends a pointer into the reply, while "@" hands over a new reference on every round.
    // That is why interfaces and properties are released at the end of each round, and the path is
    // not.
    while (g_variant_iter_next(&objectIter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
        GVariantIter interfaceIter;
        g_variant_iter_init(&interfaceIter, interfaces);
        const gchar* interface = nullptr;
        GVariant* properties = nullptr;
        while (g_variant_iter_next(&interfaceIter, "{&s@a{sv}}", &interface, &properties)) {
            readInterface(objects, path, interface, properties);
            g_variant_unref(properties);
        }
        g_variant_unref(interfaces);
    }
    g_variant_unref(all);
    // Paths compare as text, so ".../hci10" sorts before ".../hci2".
    const auto byPath = [](const auto& a, const auto& b) { return a.path < b.path; };
    // Handles are unique only within one device. With several devices their records are
    // interleaved in these lists, and the path tells whose they are.
    const auto byHandle = [](const auto& a, const auto& b) { return a.handle < b.handle; };
    std::sort(objects.devices.begin(), objects.devices.end(), byPath);
    std::sort(objects.adapters.begin(), objects.adapters.end(), byPath);
    std::sort(objects.services.begin(), objects.services.end(), byHandle);
    std::sort(objects.characteristics.begin(), objects.characteristics.end(), byHandle);
    return objects;
}

std::optional<std::uint64_t> parseAddress(std::string_view text) {
    if (text.size() != 17) return std::nullopt;
    std::uint64_t address = 0;
    for (std::size_t pair = 0; pair < 6; ++pair) {
        // Each pair takes three characters with its colon: pair 0 starts at 0, pair 5 at 15. The
        // last pair has no colon after it, hence the pair < 5 test below.
        const std::size_t at = pair * 3;
        const int high = hexValue(text[at]);
        const int low = hexValue(text[at + 1]);
        if (high < 0 || low < 0 || (pair < 5 && text[at + 2] != ':')) return std::nullopt;
        // Earlier pairs move up as later ones arrive: "00:00:00:00:01:02" ends as 0x01, then
        // 0x0102.
        address = (address << 8) | static_cast<std::uint64_t>(high * 16 + low);
    }
    return address;
}

std::string formatAddress(std::uint64_t address) {
    // Six pairs and five colons make 17 characters, plus the terminator. The masks keep every pair
    // at two digits, so bits above the 48th are ignored and the text always fits.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", static_cast<unsigned>((address >> 40) & 0xFF),
                  static_cast<unsigned>((address >> 32) & 0xFF), static_cast<unsigned>((address >> 24) & 0xFF),
                  static_cast<unsigned>((address >> 16) & 0xFF), static_cast<unsigned>((address >> 8) & 0xFF),
                  static_cast<unsigned>(address & 0xFF));
    return text;
}

std::optional<Uuid> parseUuid(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid uuid{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        // The dashes split the digits into groups of 8, 4, 4, 4 and 12. Each group has an even
        // length, so a digit pair never straddles a dash and text[i + 1] stays within the 36
        // characters; the last pair starts at 34.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Bytes are stored in text order: "0000fff1-..." begins 00, 00, ff, f1. The 32 digits fill
        // exactly 16 bytes.
        uuid[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::optional<std::uint16_t> handleFromPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string_view last = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    // Only the last path element counts: ".../service000c/char000d" leaves "char000d", then
    // "000d", which gives 13.
    for (std::string_view prefix : {"service", "char", "desc"}) {
        if (last.substr(0, prefix.size()) != prefix) continue;
        last.remove_prefix(prefix.size());
        // Exactly four digits are required, which also guarantees that the value fits 16 bits in
        // the cast below.
        if (last.size() != 4) return std::nullopt;
        unsigned handle = 0;
        for (char c : last) {
            const int digit = hexValue(c);
            if (digit < 0) return std::nullopt;
            handle = handle * 16 + static_cast<unsigned>(digit);
        }
        return static_cast<std::uint16_t>(handle);
    }
    return std::nullopt;
}

std::uint32_t propertiesFromFlags(const std::vector<std::string>& flags) {
    std::uint32_t properties = 0;
    // Flags are compared whole, so "write-without-response" does not also set kWrite. Names not
    // listed here add no bit, and repeated ones change nothing.
    for (const std::string& flag : flags) {
        if (flag == "read") properties |= gatt_property::kRead;
        else if (flag == "write-without-response") properties |= gatt_property::kWriteWithoutResponse;
        else if (flag == "write") properties |= gatt_property::kWrite;
        else if (flag == "notify") properties |= gatt_property::kNotify;
        else if (flag == "indicate") properties |= gatt_property::kIndicate;
    }
    return properties;
}

bool pathWithin(std::string_view path, std::string_view root) {
    if (path.size() < root.size() || path.substr(0, root.size()) != root) return false;
    // The character after the root must be a slash, otherwise ".../hci1" would also claim
    // ".../hci10".
    return path.size() == root.size() || path[root.size()] == '/';
}

}  // namespace ostrelle::platform::bluez
