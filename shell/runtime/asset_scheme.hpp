#pragma once
// Serves the page over the app's URL scheme from an AssetSource: registered secure and
// CORS-enabled (module scripts and dynamic imports need both), each asset with its content type,
// and a real 404 response for any path or host the source does not have.
#include <webkit2/webkit2.h>

#include <memory>

#include "runtime/asset_source.hpp"

namespace ostrelle::shell {

// Call on the GTK thread before the first view of `context` loads anything.
void registerAssetScheme(WebKitWebContext* context, std::shared_ptr<const AssetSource> assets);

}  // namespace ostrelle::shell
