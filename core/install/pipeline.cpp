// start_installation (placeholder until the installation pipeline lands).
#include "core/install/pipeline.hpp"

namespace korvalis::install {

InstallConfig InstallConfig::from_settings(const Settings& settings) {
  return InstallConfig{settings.server_base_url, settings.extra_ca_file};
}

std::expected<void, std::string> start_installation(EventSink&, const std::string&,
                                                    const InstallConfig&) {
  return std::unexpected(std::string("start_installation is not available in this build yet"));
}

}  // namespace korvalis::install
