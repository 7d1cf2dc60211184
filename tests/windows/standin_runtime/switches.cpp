// How a test asks the stand-in to behave like a given real machine: one JSON object in
// KORVALIS_STANDIN_SWITCHES, read once.
//   "without": ["ICoreWebView2Settings3", ...]   interfaces an older runtime lacks
//   "failEnvironment"/"failController": {"times": N, "hresult": H}   the first N creations fail
#include <algorithm>
#include <mutex>

#include "core/platform/environment.hpp"
#include "tests/windows/standin_runtime/runtime.hpp"

namespace korvalis::standin {
namespace {

std::mutex g_mutex;

nlohmann::json& switches() {
  static nlohmann::json parsed = [] {
    const auto text = platform::environment_variable("KORVALIS_STANDIN_SWITCHES");
    nlohmann::json value = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    return value.is_object() ? value : nlohmann::json::object();
  }();
  return parsed;
}

}  // namespace

bool left_out(const char* interface_name) {
  std::lock_guard lock(g_mutex);
  const nlohmann::json& without = switches().value("without", nlohmann::json::array());
  return std::find(without.begin(), without.end(), interface_name) != without.end();
}

std::optional<HRESULT> planned_failure(const char* step) {
  std::lock_guard lock(g_mutex);
  nlohmann::json& plan = switches()[step];
  if (!plan.is_object() || plan.value("times", 0) <= 0)
    return std::nullopt;
  plan["times"] = plan["times"].get<int>() - 1;
  return static_cast<HRESULT>(plan.value("hresult", 0x80004005u));
}

}  // namespace korvalis::standin
