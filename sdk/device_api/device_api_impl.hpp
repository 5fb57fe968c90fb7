#pragma once
// The SDK's device API: listing devices, attaching and detaching them (one connection thread per
// attached device, running the connect procedure and then the receive loop) and recordings.
//
// Threads: every operation runs on the caller's thread; operations that change a device's record
// (connect, disconnect, recording control) take operationMutex_, so two of them never interleave
// even when a caller does not serialise its calls. No lock of this class is held while a connection
// thread runs; the connections table's own lock is never held while joining or sleeping.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device_api/device_list.hpp"
#include "protocols/quorvane_protocol.hpp"
#include "records/connect_options.hpp"

namespace ostrelle {

class Connection;
class Packet;

class DeviceApi {
public:
    virtual ~DeviceApi() = default;
    virtual std::vector<DeviceInfo> getDevices() = 0;
    virtual std::optional<DeviceInfo> getDevice(const char* deviceId) = 0;
    virtual bool connect(const char* deviceId, ConnectOptions options) = 0;
    virtual bool disconnect(const char* deviceId) = 0;
    virtual bool startRecording(const char* deviceId, const char* path, const char* sessionName) = 0;
    virtual bool stopRecording(const char* deviceId) = 0;
    // subscribe, watchStatus, subscribeToEvent and unsubscribeFromEvent complete the object interface
    // for its callers: each writes its line and answers true; data and status reach the application
    // through the six callbacks instead.
    virtual bool subscribe(const char* deviceId,
                           std::function<void(const std::vector<std::shared_ptr<Packet>>&)> callback) = 0;
    virtual bool watchStatus(const char* deviceId, std::function<void(const std::string&)> callback) = 0;
    virtual bool setModuleDirectory(const char* directory) = 0;
    virtual bool setProtocol(const char* deviceId, const char* protocolName) = 0;
    virtual std::vector<std::uint8_t> runCommand(const char* deviceId, const char* command,
                                                 const std::vector<std::uint8_t>& parameters) = 0;
    virtual bool subscribeToEvent(const char* deviceId, const char* eventName,
                                  std::function<void(const std::string&)> callback) = 0;
    virtual bool unsubscribeFromEvent() = 0;
};

class DeviceApiImpl : public DeviceApi {
public:
    DeviceApiImpl();
    // Stops every connection, closes its channels and destroys its record with its streamers, so no
    // thread the SDK started outlives the API.
    ~DeviceApiImpl() override;

    std::vector<DeviceInfo> getDevices() override;
    std::optional<DeviceInfo> getDevice(const char* deviceId) override;
    bool connect(const char* deviceId, ConnectOptions options) override;
    bool disconnect(const char* deviceId) override;
    bool startRecording(const char* deviceId, const char* path, const char* sessionName) override;
    bool stopRecording(const char* deviceId) override;
    bool subscribe(const char* deviceId,
                   std::function<void(const std::vector<std::shared_ptr<Packet>>&)> callback) override;
    bool watchStatus(const char* deviceId, std::function<void(const std::string&)> callback) override;
    bool setModuleDirectory(const char* directory) override;
    bool setProtocol(const char* deviceId, const char* protocolName) override;
    std::vector<std::uint8_t> runCommand(const char* deviceId, const char* command,
                                         const std::vector<std::uint8_t>& parameters) override;
    bool subscribeToEvent(const char* deviceId, const char* eventName,
                          std::function<void(const std::string&)> callback) override;
    bool unsubscribeFromEvent() override;

    // A new protocol object of the device's chosen family ("ProtocolDrussel" when none or unknown).
    std::shared_ptr<QuorvaneProtocol> getProtocolForDevice(const DeviceInfo& device) const;

private:
    bool connectLocked(const std::string& deviceId, ConnectOptions options);
    bool disconnectLocked(const std::string& deviceId);
    bool startRecordingLocked(const std::string& deviceId, const std::string& path, const std::string& sessionName);
    void startListenerThread(const std::shared_ptr<QuorvaneProtocol>& protocol, const std::string& deviceId);
    // Ends the session of an attached headset as a detach does (commands only, no channel work), once
    // its connection thread has ended; nothing when the connection closed its channels itself.
    void endHeadsetSession(Connection& record);
    bool stopRecordingLocked(const std::string& deviceId);  // needs operationMutex_
    void removeStreamer(const std::string& name, const std::string& deviceId);

    std::mutex operationMutex_;
    std::string moduleDirectory_;  // kept as the application set it; no module is loaded from it
    std::unique_ptr<DeviceManager> deviceManager_;
};

// The device's record; null (with the log line and the error notification "Unexpected error,
// please try again") when it has none.
Connection* findRecordOrNotify(const std::string& deviceId);

}  // namespace ostrelle
