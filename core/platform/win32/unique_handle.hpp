// One owner for a Win32 handle: closed by its own close function when it goes out of scope.
#pragma once

#include <windows.h>

#include <utility>

namespace korvalis::platform::win32 {

// `Close` releases this kind of handle (CloseHandle, FindClose); both null and
// INVALID_HANDLE_VALUE mean "nothing held", as the opening calls use either. A type rather than
// the function's address: an imported function's address is no constant expression.
template <class Close>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle& operator=(UniqueHandle&&) = delete;

  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (valid())
      Close{}(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

struct CloseKernelHandle {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
struct CloseFindHandle {
  void operator()(HANDLE handle) const { FindClose(handle); }
};

using KernelHandle = UniqueHandle<CloseKernelHandle>;
using FindHandle = UniqueHandle<CloseFindHandle>;

}  // namespace korvalis::platform::win32
