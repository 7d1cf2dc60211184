// The Authenticode check through the system's own trust provider.
#include "core/shell/webview2/authenticode.hpp"
// After <windows.h>, which the one above brings.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <array>

#include "core/platform/win32/system_library.hpp"
#include "core/platform/win32/wide.hpp"
#include "core/shell/webview2/com.hpp"

namespace korvalis::shell::webview2 {
namespace {

using WinVerifyTrustFunction = LONG WINAPI(HWND, GUID*, LPVOID);
using ProviderDataFunction = CRYPT_PROVIDER_DATA* WINAPI(HANDLE);
using ProviderSignerFunction = CRYPT_PROVIDER_SGNR* WINAPI(CRYPT_PROVIDER_DATA*, DWORD, BOOL,
                                                           DWORD);
using ChainPolicyFunction = BOOL WINAPI(LPCSTR, PCCERT_CHAIN_CONTEXT, PCERT_CHAIN_POLICY_PARA,
                                        PCERT_CHAIN_POLICY_STATUS);
using NameStringFunction = DWORD WINAPI(PCCERT_CONTEXT, DWORD, DWORD, void*, LPWSTR, DWORD);

// The user's text for each refusal except a differing signer name, which gets its own text in
// check_signature.
constexpr const char* kNotSigned =
    "Скачанный установщик Microsoft Edge WebView2 Runtime не подписан или его подпись не "
    "подтверждается, поэтому он не был запущен.";

struct TrustFunctions {
  WinVerifyTrustFunction* verify;
  ProviderDataFunction* provider_data;
  ProviderSignerFunction* provider_signer;
  ChainPolicyFunction* chain_policy;
  NameStringFunction* name_string;

  // Has to hold before a TrustState is built, because its constructor and destructor call through
  // these pointers without a test.
  bool complete() const {
    return verify != nullptr && provider_data != nullptr && provider_signer != nullptr &&
           chain_policy != nullptr && name_string != nullptr;
  }
};

TrustFunctions trust_functions() {
  using platform::win32::system_function;
  return {
      system_function<WinVerifyTrustFunction>(L"wintrust.dll", "WinVerifyTrust"),
      system_function<ProviderDataFunction>(L"wintrust.dll", "WTHelperProvDataFromStateData"),
      system_function<ProviderSignerFunction>(L"wintrust.dll", "WTHelperGetProvSignerFromChain"),
      system_function<ChainPolicyFunction>(L"crypt32.dll", "CertVerifyCertificateChainPolicy"),
      system_function<NameStringFunction>(L"crypt32.dll", "CertGetNameStringW")};
}

// Pairs the code and the log detail, which vary, with the one text the user sees.
SignatureRefusal refusal(HRESULT code, std::string detail) {
  return {code, kNotSigned, std::move(detail)};
}

// The verification's state, closed however the check ends.
class TrustState {
 public:
  // Runs the verification at once and keeps its result. Nothing is copied: `functions`, `path` and
  // the open `file` must outlive this object, since the closing call in the destructor passes the
  // same structures again.
  TrustState(const TrustFunctions& functions, HANDLE file, const std::wstring& path)
      : functions_(functions) {
    file_.cbStruct = sizeof(file_);
    file_.pcwszFilePath = path.c_str();
    file_.hFile = file;
    data_.cbStruct = sizeof(data_);
    data_.dwUIChoice = WTD_UI_NONE;
    // Revocation needs the network, which a captive portal or proxy may block; the chain to a
    // trusted root and the digest are checked in any case.
    data_.fdwRevocationChecks = WTD_REVOKE_NONE;
    data_.dwUnionChoice = WTD_CHOICE_FILE;
    data_.pFile = &file_;
    // Keeps the provider's state open after the call, in hWVTStateData, where signer() looks up
    // who signed.
    data_.dwStateAction = WTD_STATEACTION_VERIFY;
    // INVALID_HANDLE_VALUE as the window tells the provider that there is no interactive user;
    // together with WTD_UI_NONE the check shows no dialog.
    result_ = functions_.verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }
  // A verify call with WTD_STATEACTION_VERIFY needs a matching close, also when it refused the
  // file, so this runs whatever result_ is.
  ~TrustState() {
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    functions_.verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
  }
  // data_.pFile points at this object's own file_, and a copy would also close the same state a
  // second time.
  TrustState(const TrustState&) = delete;
  TrustState& operator=(const TrustState&) = delete;

  LONG result() const { return result_; }
  // The first signer (index 0), not a countersigner such as a timestamp. The result belongs to the
  // provider's state and is valid only while this object lives.
  CRYPT_PROVIDER_SGNR* signer() const {
    CRYPT_PROVIDER_DATA* provider = functions_.provider_data(data_.hWVTStateData);
    return provider == nullptr ? nullptr : functions_.provider_signer(provider, 0, FALSE, 0);
  }

 private:
  const TrustFunctions& functions_;
  GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_FILE_INFO file_{};
  WINTRUST_DATA data_{};
  LONG result_ = 0;
};

// The chain once more by the Authenticode policy: the trust provider of some systems (Wine's
// among them) accepts a signature whose root is not trusted.
HRESULT chain_status(const TrustFunctions& functions, const CRYPT_PROVIDER_SGNR& signer) {
  if (signer.pChainContext == nullptr)
    return TRUST_E_NO_SIGNER_CERT;
  CERT_CHAIN_POLICY_PARA parameters{};
  parameters.cbSize = sizeof(parameters);
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof(status);
  // A true return only means that the policy could be evaluated; the verdict is in status.dwError.
  // For an untrusted root the call succeeds with dwError 0x800B0109, and that value is what the
  // function returns.
  if (!functions.chain_policy(CERT_CHAIN_POLICY_AUTHENTICODE, signer.pChainContext, &parameters,
                              &status))
    return HRESULT_FROM_WIN32(GetLastError());
  return static_cast<HRESULT>(status.dwError);
}

// Element 0 of the chain is the signer's own certificate; the issuers follow it. The buffer holds
// 511 characters and the terminator, so a longer name comes back cut and cannot equal a longer
// expected one.
std::string signer_name(const TrustFunctions& functions, const CRYPT_PROVIDER_SGNR& signer) {
  if (signer.csCertChain == 0 || signer.pasCertChain == nullptr)
    return "";
  std::array<wchar_t, 512> name{};
  functions.name_string(signer.pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                        name.data(), static_cast<DWORD>(name.size()));
  return platform::win32::from_wide(name.data());
}

}  // namespace

// The checks run from the widest to the narrowest, and the first that fails decides the refusal.
// The name comes last, so it is compared only for a signature whose digest and chain have already
// passed.
std::expected<void, SignatureRefusal> check_signature(HANDLE file, const std::wstring& path,
                                                      const std::string& signer) {
  const TrustFunctions functions = trust_functions();
  if (!functions.complete())
    return std::unexpected(refusal(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
                                   "the system's trust functions are missing"));
  // Declared after `functions`, which it refers to, so it is destroyed first. It must stay in
  // scope until the name has been read, because `found` points into its state.
  const TrustState state(functions, file, path);
  if (state.result() != 0)
    return std::unexpected(refusal(
        state.result(), "WinVerifyTrust refused the file (" + hresult_text(state.result()) + ")"));
  const CRYPT_PROVIDER_SGNR* found = state.signer();
  if (found == nullptr)
    return std::unexpected(refusal(TRUST_E_NO_SIGNER_CERT, "the signature names no signer"));
  // Compared with S_OK and not tested with FAILED, so a nonzero status without the failure bit
  // refuses too.
  if (const HRESULT chain = chain_status(functions, *found); chain != S_OK)
    return std::unexpected(
        refusal(chain, "the signer's chain is not trusted (" + hresult_text(chain) + ")"));
  const std::string name = signer_name(functions, *found);
  // The whole name must match, with case, spaces and punctuation. The code is S_OK here because
  // the verification itself succeeded.
  if (name != signer)
    return std::unexpected(SignatureRefusal{
        S_OK,
        "Скачанный установщик Microsoft Edge WebView2 Runtime подписан не издателем «" + signer +
            "», а «" + name + "», поэтому он не был запущен.",
        "signed by \"" + name + "\", not by \"" + signer + "\""});
  return {};
}

}  // namespace korvalis::shell::webview2
