// A web view runtime that accepts the environment request and never answers it: enough for the
// installer to get past its runtime check and show its window, with no page in it.
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool, int, PCWSTR, IUnknown*, IUnknown*) {
  return S_OK;
}
