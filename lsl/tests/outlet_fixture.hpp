#pragma once
// An outlet made through the C interface, with the identity and ports a consumer needs.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "consumer/test_consumer.hpp"
#include "lsl_c.h"

namespace ostrelle_test::lsl {

inline constexpr const char* kTestSession = "ostrelle-lsl-tests";

struct TestOutlet {
    lsl_outlet outlet = nullptr;
    std::string uid;
    std::uint16_t dataPort = 0;
    std::uint16_t servicePort = 0;
    std::int32_t channels = 0;

    // A float32 outlet of channels channels at srate Hz whose description holds an escaped
    // manufacturer and one labelled channel entry per channel.
    TestOutlet(const std::string& name, const std::string& sourceId, std::int32_t channelCount, double srate = 250.0)
        : channels(channelCount) {
        lsl_streaminfo info =
            lsl_create_streaminfo(name.c_str(), "EEG", channelCount, srate, cft_float32, sourceId.c_str());
        if (!info) throw std::runtime_error(lsl_last_error());
        lsl_append_child_value(lsl_get_desc(info), "manufacturer", "Quorvane & Sons <labs>");
        lsl_xml_ptr list = lsl_append_child(lsl_get_desc(info), "channels");
        for (std::int32_t i = 1; i <= channelCount; ++i) {
            lsl_xml_ptr channel = lsl_append_child(list, "channel");
            lsl_append_child_value(channel, "label", ("eeg" + std::to_string(i)).c_str());
            lsl_append_child_value(channel, "type", "EEG");
        }
        outlet = lsl_create_outlet_ex(info, 0, 360, transp_default);
        lsl_destroy_streaminfo(info);
        if (!outlet) throw std::runtime_error(lsl_last_error());
        const OutletEndpoint endpoint = endpointOf(outlet);
        uid = endpoint.uid;
        dataPort = endpoint.dataPort;
        servicePort = endpoint.servicePort;
    }
    ~TestOutlet() { destroy(); }
    TestOutlet(const TestOutlet&) = delete;
    TestOutlet& operator=(const TestOutlet&) = delete;

    void destroy() {
        if (outlet) lsl_destroy_outlet(outlet);
        outlet = nullptr;
    }
};

}  // namespace ostrelle_test::lsl
