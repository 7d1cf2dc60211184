// SHA-256 through OpenSSL's EVP interface, whose assembly uses the SHA extensions when present.
#include "core/platform/sha256.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <string>

namespace korvalis::platform {
namespace {

class OpenSslCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "openssl"; }
  std::string message(int code) const override {
    // ERR_error_string_n cuts a longer text to the buffer and always ends it with a null, so it
    // can be returned as a C string.
    std::array<char, 256> text{};
    ERR_error_string_n(static_cast<unsigned long>(code), text.data(), text.size());
    return text.data();
  }
};

const std::error_category& openssl_category() {
  // An error_code holds only a pointer to its category, and categories are equal only by address,
  // so there is one static instance.
  static const OpenSslCategory category;
  return category;
}

// The oldest error OpenSSL queued on this thread; the queue is emptied for the next call.
std::error_code openssl_error() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0)  // failed without saying why
    return std::make_error_code(std::errc::io_error);
  return {static_cast<int>(code), openssl_category()};
}

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

std::expected<Context, std::error_code> new_context() {
  Context context(EVP_MD_CTX_new());
  if (!context)
    return std::unexpected(openssl_error());
  return context;
}

}  // namespace

// Defined here so that the header needs no OpenSSL types.
struct Sha256::State {
  Context context;
};

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The special members are defaulted here because deleting a State needs its full definition. A
// moved-from hash has a null state_, which restart, update and digest would dereference; only
// assign to it or destroy it.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

std::expected<Sha256, std::error_code> Sha256::start() {
  auto context = new_context();
  if (!context)
    return std::unexpected(context.error());
  // The hash owns the context before restart runs, so a failure there frees it on return.
  Sha256 hash(std::make_unique<State>(State{std::move(*context)}));
  if (auto started = hash.restart(); !started)
    return std::unexpected(started.error());
  return hash;
}

std::expected<void, std::error_code> Sha256::restart() {
  // Initialising a context already in use discards its progress, so the same call serves start and
  // later restarts.
  if (EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1)
    return std::unexpected(openssl_error());
  return {};
}

std::expected<void, std::error_code> Sha256::update(std::span<const std::uint8_t> bytes) {
  // How the input is split does not matter: "ab" followed by "c" gives the digest of "abc".
  if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1)
    return std::unexpected(openssl_error());
  return {};
}

std::expected<Sha256Digest, std::error_code> Sha256::digest() const {
  // Finishing a copy leaves the running hash as it is.
  auto copy = new_context();
  if (!copy)
    return std::unexpected(copy.error());
  Sha256Digest digest{};
  unsigned int length = 0;
  // The copy must succeed before it is finished; if either call fails, the error is taken from
  // OpenSSL's queue.
  if (EVP_MD_CTX_copy_ex(copy->get(), state_->context.get()) != 1 ||
      EVP_DigestFinal_ex(copy->get(), digest.data(), &length) != 1)
    return std::unexpected(openssl_error());
  // A full digest is 32 bytes; any other length is an error that OpenSSL did not report itself,
  // hence the generic code.
  if (length != digest.size())
    return std::unexpected(std::make_error_code(std::errc::io_error));
  return digest;
}

}  // namespace korvalis::platform
