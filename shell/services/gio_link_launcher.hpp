#pragma once
// Launches links through GIO (g_app_info_launch_default_for_uri_async), answered on the GTK thread.
#include "services/link_launcher.hpp"

namespace ostrelle::shell {

class GioLinkLauncher final : public LinkLauncher {
public:
    void launch(const std::string& link, LaunchHandler done) override;
};

}  // namespace ostrelle::shell
