// SHA-256 through CNG, whose provider uses the SHA extensions when present.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "core/platform/sha256.hpp"
#include "core/platform/win32/last_error.hpp"
#include "core/platform/win32/system_library.hpp"

namespace korvalis::platform {
namespace {

// bcrypt.dll is not among the loader's known DLLs, so it is loaded by hand from the system folder.
struct Cng {
  // decltype only reads the declared types from the header, so naming the functions here does not
  // link the program against bcrypt.dll.
  decltype(&::BCryptOpenAlgorithmProvider) open_provider = nullptr;
  decltype(&::BCryptCloseAlgorithmProvider) close_provider = nullptr;
  decltype(&::BCryptCreateHash) create_hash = nullptr;
  decltype(&::BCryptDuplicateHash) duplicate_hash = nullptr;
  decltype(&::BCryptHashData) hash_data = nullptr;
  decltype(&::BCryptFinishHash) finish_hash = nullptr;
  decltype(&::BCryptDestroyHash) destroy_hash = nullptr;
};

template <typename Function>
bool look_up(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return function != nullptr;
}

std::expected<Cng, std::error_code> load_cng() {
  HMODULE module = win32::load_system_library(L"bcrypt.dll");
  if (module == nullptr)
    return std::unexpected(win32::last_error());
  Cng api;
  // The chain stops at the first missing function, so the thread's last error is still the one
  // that lookup left.
  const bool complete = look_up(module, "BCryptOpenAlgorithmProvider", api.open_provider) &&
                        look_up(module, "BCryptCloseAlgorithmProvider", api.close_provider) &&
                        look_up(module, "BCryptCreateHash", api.create_hash) &&
                        look_up(module, "BCryptDuplicateHash", api.duplicate_hash) &&
                        look_up(module, "BCryptHashData", api.hash_data) &&
                        look_up(module, "BCryptFinishHash", api.finish_hash) &&
                        look_up(module, "BCryptDestroyHash", api.destroy_hash);
  if (!complete)
    return std::unexpected(win32::last_error());
  return api;
}

using NtStatusToDosErrorFunction = ULONG WINAPI(NTSTATUS);

// CNG answers with NTSTATUS values; the system words their Win32 equivalents.
std::error_code status_error(NTSTATUS status) {
  // When the translation function cannot be found, every status is reported as ERROR_GEN_FAILURE.
  auto* to_dos_error =
      win32::system_function<NtStatusToDosErrorFunction>(L"ntdll.dll", "RtlNtStatusToDosError");
  const ULONG code = to_dos_error != nullptr ? to_dos_error(status) : ERROR_GEN_FAILURE;
  return {static_cast<int>(code), std::system_category()};
}

// NTSTATUS is signed and failures have the top bit set: 0xC000000D is negative, while 0 and
// informational codes pass.
bool succeeded(NTSTATUS status) {
  return status >= 0;
}

}  // namespace

// Owns the provider and the running hash. Copying is deleted because two copies would release the
// same handles twice.
struct Sha256::State {
  Cng api;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;

  explicit State(const Cng& cng) : api(cng) {}
  // The hash goes before the provider it was created from. Either handle may still be null when
  // start() gave up early.
  ~State() {
    if (hash != nullptr)
      api.destroy_hash(hash);
    if (algorithm != nullptr)
      api.close_provider(algorithm, 0);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here because unique_ptr needs the complete State to
// delete it. A moved-from object has no state, and restart, update and digest would dereference
// null.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

std::expected<Sha256, std::error_code> Sha256::start() {
  const auto api = load_cng();
  if (!api)
    return std::unexpected(api.error());
  auto state = std::make_unique<State>(*api);
  const NTSTATUS opened =
      api->open_provider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (!succeeded(opened)) {
    // Nulled so that the destructor does not close a provider that was never opened.
    state->algorithm = nullptr;
    return std::unexpected(status_error(opened));
  }
  // From here the object owns the state, so a failed restart() still closes the provider on
  // return.
  Sha256 hash(std::move(state));
  if (auto started = hash.restart(); !started)
    return std::unexpected(started.error());
  return hash;
}

// The new hash is created before the old one is destroyed, so on failure the old one stays in
// place with the data it has taken in. On the first call there is no old one.
std::expected<void, std::error_code> Sha256::restart() {
  State& state = *state_;
  // The system keeps the hash object's memory (Windows 7 and later).
  BCRYPT_HASH_HANDLE fresh = nullptr;
  const NTSTATUS created =
      state.api.create_hash(state.algorithm, &fresh, nullptr, 0, nullptr, 0, 0);
  if (!succeeded(created))
    return std::unexpected(status_error(created));
  if (state.hash != nullptr)
    state.api.destroy_hash(state.hash);
  state.hash = fresh;
  return {};
}

// Empty input changes nothing and succeeds. After a failure the earlier pieces of a large input
// may already be in the hash, so the same bytes cannot simply be passed again; restart() gives a
// clean beginning.
std::expected<void, std::error_code> Sha256::update(std::span<const std::uint8_t> bytes) {
  const State& state = *state_;
  while (!bytes.empty()) {
    // The length parameter is a 32-bit ULONG, so larger input goes in pieces: 5 GiB (5368709120
    // bytes) is hashed as 4294967295 and then 1073741825 bytes.
    const std::size_t taken =
        std::min<std::size_t>(bytes.size(), std::numeric_limits<ULONG>::max());
    // CNG's parameter is not const, but the bytes are only read.
    const NTSTATUS hashed = state.api.hash_data(state.hash, const_cast<PUCHAR>(bytes.data()),
                                                static_cast<ULONG>(taken), 0);
    if (!succeeded(hashed))
      return std::unexpected(status_error(hashed));
    bytes = bytes.subspan(taken);
  }
  return {};
}

// Can be called at any point between updates: it gives the digest of the bytes so far, and more
// can be added afterwards.
std::expected<Sha256Digest, std::error_code> Sha256::digest() const {
  const State& state = *state_;
  // Finishing a duplicate leaves the running hash as it is.
  BCRYPT_HASH_HANDLE copy = nullptr;
  const NTSTATUS duplicated = state.api.duplicate_hash(state.hash, &copy, nullptr, 0, 0);
  if (!succeeded(duplicated))
    return std::unexpected(status_error(duplicated));
  Sha256Digest digest{};
  // CNG wants the output length to match the algorithm's hash length exactly, 32 bytes for
  // SHA-256.
  const NTSTATUS finished =
      state.api.finish_hash(copy, digest.data(), static_cast<ULONG>(digest.size()), 0);
  // Destroyed before the result is checked, so the duplicate is released on failure too.
  state.api.destroy_hash(copy);
  if (!succeeded(finished))
    return std::unexpected(status_error(finished));
  return digest;
}

}  // namespace korvalis::platform
