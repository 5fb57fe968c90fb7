/*
 * Wraps liblsl's C calls so that failures become exceptions and shared pointers release the
 * handles. The outlet reads the channel count and rate from its description once, then checks each
 * sample against that count before pushing it.
 */
#include "streamers/lsl_outlet.hpp"

#include <stdexcept>
#include <string>

namespace ostrelle {

LslStreamInfo makeLslStreamInfo(const char* name, const char* type, std::int32_t channelCount, double nominalRate,
                                const char* sourceId) {
    lsl_streaminfo info = lsl_create_streaminfo(name, type, channelCount, nominalRate, cft_float32, sourceId);
    if (!info) throw std::invalid_argument(lsl_last_error());
    return LslStreamInfo(info, lsl_destroy_streaminfo);
}

LslOutlet::LslOutlet(const LslStreamInfo& info) {
    lsl_outlet outlet = lsl_create_outlet_ex(info.get(), 0, kMaxBufferedSeconds, transp_default);
    if (!outlet) throw std::runtime_error(std::string("could not create LSL outlet: ") + lsl_last_error());
    // Ownership starts only after the null check, so the deleter receives a real handle.
    outlet_.reset(outlet, lsl_destroy_outlet);
    channelCount_ = static_cast<std::size_t>(lsl_get_channel_count(info.get()));
    nominalRate_ = lsl_get_nominal_srate(info.get());
}

void LslOutlet::pushSample(const std::vector<float>& sample, double timestamp) const {
    // The C call gets a bare pointer and reads one float per channel, so a shorter vector would be
    // read past its end.
    if (sample.size() != channelCount_) {
        throw std::runtime_error("Provided element count (" + std::to_string(sample.size()) +
                                 ") does not match the stream's channel count (" + std::to_string(channelCount_) + ")");
    }
    const std::int32_t result = lsl_push_sample_ftp(outlet_.get(), sample.data(), timestamp, 1);
    if (result != lsl_no_error) throw std::runtime_error("LSL push failed with code " + std::to_string(result));
}

}  // namespace ostrelle
