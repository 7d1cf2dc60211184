// Whether a downloaded program may be run: its Authenticode signature verifies up to a root the
// system trusts, and the signing certificate names the expected signer.
#pragma once

#include <windows.h>

#include <expected>
#include <string>

namespace korvalis::shell::webview2 {

struct SignatureRefusal {
  HRESULT code;        // the verification's result; S_OK when only the signer's name differs
  std::string text;    // Russian, for the user
  std::string detail;  // for the support log
};

// Verifies the open `file` (named `path`, kept open so that it cannot change between the check
// and its start) with WinVerifyTrust, then its signer's chain by the Authenticode policy, and
// compares the signer's name with `signer` exactly. wintrust.dll and crypt32.dll come from the
// system folder.
std::expected<void, SignatureRefusal> check_signature(HANDLE file, const std::wstring& path,
                                                      const std::string& signer);

}  // namespace korvalis::shell::webview2
