// The window the user sees while the runtime is downloaded and installed: a moving bar, what is
// being done, and a button to stop waiting.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace korvalis::shell::webview2 {

// What the work is doing, shown under the bar.
enum class RuntimeStep { downloading, checking, installing };

using RuntimeWork = std::function<std::expected<void, std::string>(std::atomic<RuntimeStep>& step)>;

// Runs `work` on a thread of its own while a task dialog shows its steps; the work's result, or
// nothing when the user stopped waiting (the work is then left to end with the process). Without
// the system's task dialog the work runs here, without a window.
std::optional<std::expected<void, std::string>> run_with_progress(RuntimeWork work);

}  // namespace korvalis::shell::webview2
