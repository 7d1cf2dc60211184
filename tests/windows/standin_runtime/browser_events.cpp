// What the linked browser reports, raised as the runtime raises it on the web view: requests and
// messages of the page, finished navigations, a crashed page, the browser gone.
#include "tests/windows/standin_runtime/browser_link.hpp"
#include "tests/windows/standin_runtime/controller.hpp"
#include "tests/windows/standin_runtime/runtime.hpp"

namespace korvalis::standin {

void on_browser_message(const nlohmann::json& message) {
  Controller* controller = current_controller();
  if (controller == nullptr || controller->closed())
    return;
  WebView& view = controller->web_view();
  const std::string event = message.value("on", "");
  if (event == "request") {
    view.serve_browser_request(message);
  } else if (event == "message") {
    const nlohmann::json& text = message["string"];
    view.receive_from_page(
        wide(message.at("json").get<std::string>()),
        text.is_string() ? std::optional(wide(text.get<std::string>())) : std::nullopt);
  } else if (event == "navigated") {
    view.browser_navigated(message);
  } else if (event == "crashed") {
    view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                      message.value("exitCode", 1));
  } else if (event == "gone") {
    // The web view closes with its browser.
    view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
                      message.value("exitCode", 1));
    controller->lose_browser();
  }
}

}  // namespace korvalis::standin
