// The stand-in's link to a real browser: with KORVALIS_STANDIN_BROWSER=127.0.0.1:PORT set, what
// the page does and sees is handed to a host process on the Linux side, one JSON object per line
// each way over one loopback TCP connection.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tests/windows/standin_runtime/com.hpp"

namespace korvalis::standin {

class BrowserLink {
 public:
  using Reply = std::function<void(nlohmann::json)>;

  // A Winsock SOCKET, kept as its integer so that this header needs no Winsock header.
  using Socket = std::uintptr_t;

  // The connection made; lines from the host go to the environment's thread from then on.
  explicit BrowserLink(Socket socket);
  BrowserLink(const BrowserLink&) = delete;
  BrowserLink& operator=(const BrowserLink&) = delete;

  // One message to the host; from any thread, in the order of the calls.
  void send(const nlohmann::json& message);
  // A message whose answer ({"reply": id, ...}) goes to `reply` on the environment's thread.
  void request(nlohmann::json message, Reply reply);

 private:
  void read_forever();
  void dispatch(nlohmann::json message);

  Socket socket_;
  std::mutex send_mutex_;
  std::mutex replies_mutex_;
  std::map<int, Reply> replies_;
  int next_request_ = 1;
};

// The process's link, connected at the first call when the variable asks for one; null without
// the variable. An error code when the host cannot be reached.
std::expected<BrowserLink*, HRESULT> browser_link();

// Whether the variable asks for a link (the stand-in then plays no page of its own).
bool browser_linked();

// Hands `message` to the host when the stand-in is linked to a browser; false when it plays the
// page itself.
bool to_browser(const nlohmann::json& message);

// A message of the host that is no reply, on the environment's thread: the page's requests,
// messages and navigations, a crash, the browser gone (also when the connection ends).
void on_browser_message(const nlohmann::json& message);

// A request of the test's, as the control pipe answers it, on a thread of its own.
nlohmann::json answer_control(const nlohmann::json& request);

}  // namespace korvalis::standin
