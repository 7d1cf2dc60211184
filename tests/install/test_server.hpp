// An HTTPS server on loopback for one test, with a certificate made for it; stopped on exit.
#pragma once

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace korvalis::testing {

class TestServer {
 public:
  // Makes the certificates in `folder`; add routes through `routes()`, then `start()`.
  explicit TestServer(const std::filesystem::path& folder);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  httplib::Server& routes() { return *server_; }
  void start();

  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return base_url() + path; }
  const std::string& ca_file() const { return ca_file_; }
  // Handlers that hold a response open poll this to let the test end.
  bool stopping() const { return stopping_; }
  const std::atomic<bool>& stopping_flag() const { return stopping_; }

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::string ca_file_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

// Waits in small steps until `duration` has passed or the server is stopping.
void wait_unless_stopping(const TestServer& server, std::chrono::milliseconds duration);

}  // namespace korvalis::testing
