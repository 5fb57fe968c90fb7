#pragma once
// An LSL outlet over a stream description, with the outlet class semantics liblsl gives C++
// callers: chunk size 0, 360 seconds of buffering, and a push whose length must match the
// stream's channel count.
#include <cstddef>
#include <memory>
#include <vector>

#include "lsl_c.h"

namespace ostrelle {

using LslStreamInfo = std::shared_ptr<std::remove_pointer_t<lsl_streaminfo>>;

// A new stream description held by a share whose last release destroys it; throws
// std::invalid_argument with lsl_last_error's text when the library refuses it.
LslStreamInfo makeLslStreamInfo(const char* name, const char* type, std::int32_t channelCount, double nominalRate,
                                const char* sourceId);

class LslOutlet {
public:
    static constexpr std::int32_t kMaxBufferedSeconds = 360;

    // Throws std::runtime_error when the outlet cannot be created.
    explicit LslOutlet(const LslStreamInfo& info);

    std::size_t channelCount() const { return channelCount_; }
    double nominalRate() const { return nominalRate_; }
    lsl_outlet handle() const { return outlet_.get(); }

    // Sends the sample at once; throws std::runtime_error when its length is not the channel count
    // or the library refuses it.
    void pushSample(const std::vector<float>& sample, double timestamp) const;

private:
    std::shared_ptr<std::remove_pointer_t<lsl_outlet>> outlet_;
    std::size_t channelCount_ = 0;
    double nominalRate_ = 0.0;
};

}  // namespace ostrelle
