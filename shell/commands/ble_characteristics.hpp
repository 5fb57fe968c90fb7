#pragma once
// The characteristic commands reach the SDK by device id alone: no device API handle and no
// DeviceApiState mutex. Each throws CommandError for an argument holding a NUL.
#include <cstdint>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrelle::shell {

// The device's characteristics as the SDK lists them; an empty list when there are none or the SDK's
// text is not UTF-8. Throws CommandError with the reader's message when the text is not a JSON array.
nlohmann::json getBleCharacteristics(std::string_view deviceId);

bool bleWriteCharacteristic(std::string_view deviceId, std::string_view charUuid,
                            const std::vector<std::uint8_t>& bytes);

bool bleSubscribeCharacteristic(std::string_view deviceId, std::string_view charUuid);

}  // namespace ostrelle::shell
