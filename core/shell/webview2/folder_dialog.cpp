// The system's folder picker (the common item dialog in folder mode).
#include "core/shell/webview2/webview2_app.hpp"
// After <windows.h>, which the one above brings.
#include <shobjidl.h>

namespace korvalis::shell::webview2 {

std::optional<std::wstring> pick_folder(HWND owner, const std::wstring& title) {
  Com<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put())))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  if (!title.empty())
    dialog->SetTitle(title.c_str());
  // Modal to the window; cancel and failure alike answer "nothing chosen".
  if (FAILED(dialog->Show(owner)))
    return std::nullopt;
  Com<IShellItem> item;
  PWSTR path = nullptr;
  if (FAILED(dialog->GetResult(item.put())) ||
      FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
    return std::nullopt;
  }
  return take_string(path);
}

}  // namespace korvalis::shell::webview2
