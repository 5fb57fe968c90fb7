#pragma once
// The listener of the main model's metrics session over Bluetooth LE (in log texts
// "WindowsMetricListener"). It connects through its BLEAdapter, sends the GATT-form commands and waits
// for their answers, and sorts every notification: command responses go to the waiting command,
// sensor-quality messages and raw bytes to the data callback, EEG chunks to the reassembler, whose
// frames become metrics packets handed to the connection's streamers on the notification thread.
//
// Commands are serialised: one is awaited at a time. Closing the channels releases a command that is
// waiting for its answer, and once closeChannels (or the destructor) has returned no notification
// reaches this object.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bluetooth_platform.hpp"
#include "protocols/strova_eeg_processor.hpp"
#include "transport/ble_adapter.hpp"
#include "transport/listener.hpp"

namespace ostrelle {

class WindowsBLEListener : public Listener {
public:
    explicit WindowsBLEListener(std::shared_ptr<QuorvaneProtocol> protocol,
                                std::shared_ptr<platform::BluetoothPlatform> platform = platform::bluetoothPlatform());
    ~WindowsBLEListener() override;

    bool isStreaming() const override { return streaming_; }
    bool closeChannels() override;
    std::string getCharacteristicsJson() override;
    bool openDataChannel(const std::string& deviceId, Connection& connection, DataCallback callback) override;
    CommandResult sendCommand(const std::vector<std::uint8_t>& command) override;
    bool openCommandChannel(Connection& connection) override;

    // One notification value, on the platform thread that delivered it.
    void handleMetricNotification(const std::vector<std::uint8_t>& value);

private:
    std::string currentDeviceId() const;
    void sendStatusLine(const std::string& text) const;
    void queueResponse(const std::vector<std::uint8_t>& value, const char* statusLine);
    void passToDataCallback(const std::vector<std::uint8_t>& value);
    void handleAcknowledgement(const std::vector<std::uint8_t>& value);
    void handleSensorQuality(const std::vector<std::uint8_t>& value);
    void handleEegChunk(const std::vector<std::uint8_t>& value);
    void handleOtherVendorMessage(const std::vector<std::uint8_t>& value);
    // The link ended by itself: waiting commands are released, the connection ends as failed at once,
    // and its connection thread closes the recording's files once it has taken what came before.
    void handleLinkLost();

    mutable std::mutex deviceIdMutex_;
    std::string deviceId_;

    std::mutex callbackMutex_;  // held while a callback runs, so that closeChannels waits it out
    DataCallback dataCallback_;
    LinkLostCallback linkLostMark_;  // queues the lost link behind the data on the connection

    std::unique_ptr<BLEAdapter> bleAdapter_;
    std::atomic<bool> bleConnected_{false};
    std::atomic<bool> streaming_{false};

    std::mutex commandMutex_;  // one command at a time
    std::mutex responseMutex_;
    std::condition_variable responseCondition_;
    std::deque<std::vector<std::uint8_t>> responseQueue_;
    std::atomic<bool> awaitingResponse_{false};
    std::atomic<std::uint8_t> expectedCommandByte_{0xFF};

    StrovaEegProcessor eegProcessor_;
};

}  // namespace ostrelle
