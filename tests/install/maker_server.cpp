// The fake maker's server: the version answer and the bundle.
#include "tests/install/maker_server.hpp"

namespace korvalis::testing {

using namespace std::chrono_literals;

FakeMakerServer::FakeMakerServer(const std::filesystem::path& folder) : server_(folder) {
  server_.routes().Get("/api/launcher-version",
                       [this](const httplib::Request&, httplib::Response& response) {
                         std::lock_guard lock(mutex_);
                         response.status = version_status_;
                         response.set_content(version_answer_, "application/json");
                       });
  server_.routes().Get("/launcher/launcher-bundle.zip",
                       [this](const httplib::Request& request, httplib::Response& response) {
                         answer_bundle(request, response);
                       });
  server_.start();
}

void FakeMakerServer::answer_bundle(const httplib::Request& request, httplib::Response& response) {
  std::lock_guard lock(mutex_);
  // Recorded whatever bundle_status_ says, so refused requests count too; a request without v adds
  // an empty string.
  requested_versions_.push_back(request.get_param_value("v"));
  response.status = bundle_status_;
  response.set_content(bundle_, "application/zip");
}

void FakeMakerServer::serve(std::string bundle, int bundle_status, int version_status) {
  std::lock_guard lock(mutex_);
  bundle_ = std::move(bundle);
  bundle_status_ = bundle_status;
  version_status_ = version_status;
}

void FakeMakerServer::answer_version(std::string body) {
  std::lock_guard lock(mutex_);
  version_answer_ = std::move(body);
}

std::vector<std::string> FakeMakerServer::requested_versions() const {
  std::lock_guard lock(mutex_);
  return requested_versions_;
}

install::InstallConfig FakeMakerServer::config() const {
  return {.server_base_url = server_.base_url(),
          .extra_ca_file = server_.ca_file(),
          .request_time_limit = 20s,
          .pause = 0ms};
}

}  // namespace korvalis::testing
