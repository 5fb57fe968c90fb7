#include "device_api/device_list.hpp"

#include <filesystem>
#include <stdexcept>

#include "logging/logger.hpp"
#include "records/connection_table.hpp"
#include "transport/bluetooth_address.hpp"

namespace ostrelle {

namespace {

constexpr const char* kDefaultProtocol = "ProtocolDrussel";

}  // namespace

// Written here rather than taken from the JSON library: its replacing writer drops some invalid
// bytes (a lone 0xFF, for one) instead of replacing them.
std::string toValidUtf8(const std::string& bytes) {
    static constexpr const char* kReplacement = "\xEF\xBF\xBD";
    std::string valid;
    valid.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
        if (lead < 0x80) length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        if (length == 0) {
            valid += kReplacement;
            ++i;
            continue;
        }
        // The longest valid start of the sequence; a cut-short sequence is replaced as one.
        std::size_t taken = 1;
        while (taken < length && i + taken < bytes.size()) {
            const auto next = static_cast<unsigned char>(bytes[i + taken]);
            const bool fits = taken == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
            if (!fits) break;
            ++taken;
        }
        if (taken == length) valid.append(bytes, i, length);
        else valid += kReplacement;
        i += taken;
    }
    return valid;
}

WindowsDeviceManager::WindowsDeviceManager(DeviceKnowledge knowledge,
                                           std::shared_ptr<platform::BluetoothPlatform> platform)
    : knowledge_(std::move(knowledge)), platform_(std::move(platform)) {
    if (!knowledge_.connectionStatus) {
        knowledge_.connectionStatus = [](const std::string& deviceId) {
            return ConnectionTable::instance().statusOf(deviceId);
        };
    }
}

std::vector<DeviceInfo> WindowsDeviceManager::getDevices() {
    const auto platform = platform_ ? platform_ : platform::bluetoothPlatform();
    std::vector<DeviceInfo> devices;
    if (!platform) return devices;
    for (const auto& record : platform->listDevices()) devices.push_back(makeDeviceInfo(record));
    return devices;
}

DeviceInfo WindowsDeviceManager::makeDeviceInfo(const platform::BluetoothDeviceRecord& record) const {
    DeviceInfo info;
    info.id = formatBluetoothAddress(record.address);
    // The name up to its terminating NUL, as the platform's wide-text name would end there.
    info.name = toValidUtf8(record.name.substr(0, record.name.find('\0')));
    info.os_status = record.connected ? "Connected" : "Not Connected";
    info.status = "disconnected";
    if (knowledge_.connectionStatus) {
        if (const auto status = knowledge_.connectionStatus(info.id)) info.status = connectionStatusText(*status);
    }
    info.protocol = kDefaultProtocol;
    if (knowledge_.chosenProtocol) {
        if (auto protocol = knowledge_.chosenProtocol(info.id)) info.protocol = std::move(*protocol);
    }
    return info;
}

void WindowsDeviceManager::createDirectory(const std::string& path) {
    const std::filesystem::path folder(path);
    // symlink_status: a link counts as something at the path even when it points nowhere.
    std::error_code error;
    const auto found = std::filesystem::symlink_status(folder, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw std::filesystem::filesystem_error("exists", folder, error);
    if (std::filesystem::exists(found)) return;
    logInfo("Creating directory");
    if (!std::filesystem::create_directories(folder)) {
        logInfo("Failed to create directory");
        throw std::runtime_error("Failed to create directory");
    }
}

std::unique_ptr<DeviceManager> createDeviceManager(DeviceKnowledge knowledge) {
    return std::make_unique<WindowsDeviceManager>(std::move(knowledge));
}

}  // namespace ostrelle
