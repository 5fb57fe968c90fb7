#pragma once
// The stream description discovery queries and feed requests are answered for in the LSL targets: the
// main model's stream as the SDK describes it (16 channels with labels and types under <desc>), with
// fixed ids so that every run answers alike.
#include <string>

#include "stream_info.hpp"

namespace ostrelle::fuzz {

inline constexpr const char* kSampleStreamUid = "3f1c2a9e-8b7d-4e21-9a0f-5c6d7e8f9a0b";

inline lsl::StreamInfo makeSampleStreamInfo() {
    lsl::StreamIdentity identity;
    identity.name = "QuorvaneStream";
    identity.type = "EEG";
    identity.channelCount = 16;
    identity.nominalSrate = 500.0;
    identity.channelFormat = 1;  // float32
    identity.sourceId = "00:1A:7D:DA:71:13";
    lsl::StreamInfo info(identity, "default", "ostrelle-fuzz");
    info.setField("uid", kSampleStreamUid);
    info.setField("v4address", "127.0.0.1");
    info.setPorts(16572, 16572);
    pugi::xml_node desc = info.desc();
    desc.append_child("manufacturer").text().set("QuorvaneStream");
    pugi::xml_node channels = desc.append_child("channels");
    for (int i = 1; i <= 16; ++i) {
        pugi::xml_node channel = channels.append_child("channel");
        const std::string label = i <= 12 ? "eeg" + std::to_string(i) : "aux" + std::to_string(i - 12);
        channel.append_child("label").text().set(label.c_str());
        channel.append_child("type").text().set(i <= 12 ? "EEG" : "AUX");
    }
    return info;
}

}  // namespace ostrelle::fuzz
