#pragma once
// Every wait and pause of the Bluetooth transport in one place; the defaults are the product's values and
// tests shorten them.
#include <chrono>

namespace ostrelle::platform {

struct PlatformTimings {
    using Milliseconds = std::chrono::milliseconds;

    // Classic Bluetooth (RFCOMM)
    Milliseconds commandResponseWait{10'000};  // answer to a command on the command channel
    Milliseconds commandPollPause{10};         // between non-blocking reads while waiting for it
    Milliseconds readerWait{200};              // the data reader's wait for readable bytes
    // After bytes arrived, the reader lets the next frames gather: it and the connection thread then wake
    // about 100 times a second instead of once per frame (500 times at the main model's rate).
    Milliseconds readerGatherPause{10};
    Milliseconds channelRetryPause{50};      // after a channel that did not connect
    Milliseconds closeChannelsPause{50};     // after the reader was asked to stop
    Milliseconds rfcommConnectWait{10'000};  // one channel's connect (paging an absent headset takes ~5 s)
    // Bluetooth LE
    Milliseconds bleResponseWait{3'000};     // answer to a GATT-form command
    Milliseconds gattOperationWait{10'000};  // bound on every GATT operation of the platform layer
    Milliseconds gattServicesRetryPause{2'000};
    Milliseconds bleConnectWait{20'000};   // the link up and the device's services resolved
    Milliseconds bleDiscoveryWait{5'000};  // a scan for a device the system does not know yet
    // Connect procedure and battery polling
    Milliseconds streamingPollPause{100};
    int streamingPolls = 10;
    Milliseconds startCommandPause{100};
    Milliseconds dataChannelSettlePause{500};  // before battery polling of the two-byte families
    Milliseconds batteryPollPause{1'000};
    int batteryPollPauses = 180;  // 180 pauses of one second: three minutes between requests
    Milliseconds batteryRetryPause{1'000};
    // Device list
    Milliseconds deviceListWait{2'000};  // bound on asking the backend for its devices (and on reaching it)
};

}  // namespace ostrelle::platform
