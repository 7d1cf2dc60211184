// The maker's server as an installation sees it, on loopback; answers can change between runs.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/install/pipeline.hpp"
#include "tests/install/test_server.hpp"

namespace korvalis::testing {

class FakeMakerServer {
 public:
  explicit FakeMakerServer(const std::filesystem::path& folder);

  // The version answer is {"version":"2.0.0"} with `version_status`.
  void serve(std::string bundle, int bundle_status = 200, int version_status = 200);
  // Replaces the version answer's body, for example with the bundle's checks.
  void answer_version(std::string body);

  std::vector<std::string> requested_versions() const;

  // Trusts the server's CA; a generous time limit and no pauses.
  install::InstallConfig config() const;
  const TestServer& server() const { return server_; }

 private:
  void answer_bundle(const httplib::Request& request, httplib::Response& response);

  TestServer server_;
  mutable std::mutex mutex_;
  std::string bundle_;
  int bundle_status_ = 200;
  int version_status_ = 200;
  std::string version_answer_ = R"({"version":"2.0.0"})";
  std::vector<std::string> requested_versions_;
};

}  // namespace korvalis::testing
