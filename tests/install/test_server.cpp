// The loopback server: cpp-httplib's SSLServer on its own thread, bound before it starts.
#include "tests/install/test_server.hpp"

#include <stdexcept>

#include "tools/dev_server/certificates.hpp"

namespace korvalis::testing {

TestServer::TestServer(const std::filesystem::path& folder) {
  const auto certificates = dev::make_loopback_certificates(folder / "certificates");
  if (!certificates)
    throw std::runtime_error(certificates.error());
  ca_file_ = certificates->ca_certificate.string();
  server_ = std::make_unique<httplib::SSLServer>(certificates->server_certificate.c_str(),
                                                 certificates->server_key.c_str());
  if (!server_->is_valid())
    throw std::runtime_error("the test server's TLS set-up failed");
}

TestServer::~TestServer() {
  stopping_ = true;
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

void TestServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0)
    throw std::runtime_error("the test server cannot listen");
  // Connections queue on the bound socket until the loop accepts them.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the loop runs is lost, and the loop would never end: a test that sends
  // nothing stops it soon after the start.
  while (!server_->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void wait_unless_stopping(const TestServer& server, std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (!server.stopping() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace korvalis::testing
