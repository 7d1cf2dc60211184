// The loopback connection to the browser host: Winsock, no Nagle (every line is one small
// message that waits for its answer), a reader thread that hands lines to the environment's thread.
// Winsock before anything that brings <windows.h>.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "tests/windows/standin_runtime/browser_link.hpp"

#include <array>
#include <memory>
#include <thread>

#include "core/platform/environment.hpp"
#include "tests/windows/standin_runtime/runtime.hpp"

namespace korvalis::standin {
namespace {

using nlohmann::json;

constexpr const char* kVariable = "KORVALIS_STANDIN_BROWSER";

// "127.0.0.1:PORT": the literal address, as "localhost" may mean ::1 to one side only.
std::optional<sockaddr_in> parse_address(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos)
    return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &address.sin_addr) != 1)
    return std::nullopt;
  try {
    const int port = std::stoi(text.substr(colon + 1));
    if (port <= 0 || port > 65535)
      return std::nullopt;
    address.sin_port = htons(static_cast<u_short>(port));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return address;
}

std::expected<BrowserLink::Socket, HRESULT> connect_to(const std::string& text) {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
    return std::unexpected(E_FAIL);
  const auto address = parse_address(text);
  if (!address)
    return std::unexpected(E_INVALIDARG);
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET)
    return std::unexpected(HRESULT_FROM_WIN32(WSAGetLastError()));
  const BOOL on = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
    const int error = WSAGetLastError();
    closesocket(socket);
    return std::unexpected(HRESULT_FROM_WIN32(error));
  }
  return static_cast<BrowserLink::Socket>(socket);
}

SOCKET os_socket(BrowserLink::Socket socket) {
  return static_cast<SOCKET>(socket);
}

}  // namespace

BrowserLink::BrowserLink(Socket socket) : socket_(socket) {
  // Lives as long as the process, as the link does.
  std::thread([this] { read_forever(); }).detach();
}

void BrowserLink::send(const json& message) {
  const std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::lock_guard lock(send_mutex_);
  std::size_t sent = 0;
  while (sent < line.size()) {
    const int now =
        ::send(os_socket(socket_), line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (now <= 0)
      return;  // the host is gone; the reader reports that
    sent += static_cast<std::size_t>(now);
  }
}

void BrowserLink::request(json message, Reply reply) {
  {
    std::lock_guard lock(replies_mutex_);
    message["id"] = next_request_;
    replies_.emplace(next_request_++, std::move(reply));
  }
  send(message);
}

void BrowserLink::dispatch(json message) {
  if (message.contains("reply")) {
    Reply reply;
    {
      std::lock_guard lock(replies_mutex_);
      const auto found = replies_.find(message["reply"].get<int>());
      if (found == replies_.end())
        return;
      reply = std::move(found->second);
      replies_.erase(found);
    }
    ui_thread().post([reply = std::move(reply), message] { reply(message); });
  } else if (message.contains("control")) {
    // A control request may wait for what the page does meanwhile (a dialog that opens): never
    // on this thread, which reads the page's messages.
    std::thread([this, message] {
      send({{"do", "controlAnswer"},
            {"id", message.value("id", 0)},
            {"answer", answer_control(message["control"])}});
    }).detach();
  } else {
    ui_thread().post([message] { on_browser_message(message); });
  }
}

void BrowserLink::read_forever() {
  std::string pending;
  std::array<char, 64 * 1024> buffer{};
  while (true) {
    const int read = recv(os_socket(socket_), buffer.data(), static_cast<int>(buffer.size()), 0);
    if (read <= 0)
      break;
    pending.append(buffer.data(), static_cast<std::size_t>(read));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      json message = json::parse(pending.substr(0, end), nullptr, false);
      pending.erase(0, end + 1);
      if (message.is_object())
        dispatch(std::move(message));
    }
  }
  ui_thread().post([] { on_browser_message({{"on", "gone"}}); });
}

bool browser_linked() {
  const auto address = platform::environment_variable(kVariable);
  return address && !address->empty();
}

std::expected<BrowserLink*, HRESULT> browser_link() {
  static std::mutex mutex;
  static BrowserLink* link = nullptr;
  std::lock_guard lock(mutex);
  if (link != nullptr || !browser_linked())
    return link;
  const auto socket = connect_to(*platform::environment_variable(kVariable));
  if (!socket)
    return std::unexpected(socket.error());
  link = new BrowserLink(*socket);  // never freed: threads of the process may still send
  return link;
}

bool to_browser(const json& message) {
  if (!browser_linked())
    return false;
  if (const auto link = browser_link(); link && *link != nullptr)
    (*link)->send(message);
  return true;
}

}  // namespace korvalis::standin
