// The user at the system's folder picker: the dialog the shell shows is found and answered from
// another thread, as a person would answer it.
#pragma once

#include <nlohmann/json.hpp>

namespace korvalis::standin {

// {"op": "folderDialog", "folder": TEXT or null, "timeoutMs": N}: waits for the process's dialog
// (window class #32770), types `folder` into its name box and confirms, or cancels it without
// one. Answers {"ok": {"title": ..., "closed": bool}} or {"error": ...} when no dialog showed.
nlohmann::json drive_folder_dialog(const nlohmann::json& request);

}  // namespace korvalis::standin
