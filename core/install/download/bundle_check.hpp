// The checks a downloaded bundle passes before it is unpacked: its size, SHA-256 and the maker's
// minisign signature, as the version answer announces them and the build's keys allow.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/install/download/bundle_announcement.hpp"

namespace korvalis::install {

// What the build trusts: the maker's public keys and whether a signature is required. A build
// without keys that requires none takes a signed bundle as an unsigned one.
struct BundleTrust {
  std::vector<std::string> public_keys;  // the base64 line of a minisign .pub file each
  bool require_signature = false;
};

enum class BundleCheckFailure {
  AnswerDamaged,  // the version answer is broken: the installation fails before the download
  Damaged,        // size or SHA-256 differ: worth one more download, then the installation fails
  NotSigned,      // no valid signature by the maker for this version: the installation fails
  SignatureMismatch,  // the signature does not cover the bytes that came: as Damaged, but its
                      // text is the not-signed one
};

// Whether a fresh copy past caches may pass: the bytes were wrong, not what was announced.
bool worth_fresh_copy(BundleCheckFailure kind);

struct BundleCheckError {
  BundleCheckFailure kind;
  std::string text;  // the text for the page
};

// The maker's signature over data other than the bundle (its manifest), under the very rules of
// the bundle's signature: its form, "ED" only, a key of the build, the global signature and the
// version's trusted comment.
class MakerSignature {
 public:
  // The refusal is NotSigned: no version, or a signature that cannot be the maker's.
  static std::expected<MakerSignature, BundleCheckError> read(
      const std::string& text, const std::optional<std::string>& version, const BundleTrust& trust);
  ~MakerSignature();
  MakerSignature(MakerSignature&&) noexcept;
  MakerSignature& operator=(MakerSignature&&) noexcept;

  // Whether it signs exactly `data`.
  bool covers(std::span<const char> data) const;

 private:
  struct State;
  explicit MakerSignature(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Fed the body bytes in arrival order; hashes them as they come, so checking costs no second
// pass over the bundle.
class BundleCheck {
 public:
  BundleCheck(const BundleAnnouncement& announcement, const BundleTrust& trust);
  ~BundleCheck();
  BundleCheck(BundleCheck&&) noexcept;
  BundleCheck& operator=(BundleCheck&&) noexcept;

  // Before the request: a damaged answer, a required signature missing, or a signature that
  // cannot be the maker's (form, algorithm, key id, trusted comment).
  std::expected<void, BundleCheckError> before_download() const;
  // The announced size: a longer announced body is refused and the body never grows past it.
  std::optional<std::uint64_t> size_limit() const;
  // Whether the content is verified at the end, so resuming without a validator is safe.
  bool verifies_content() const;
  // The held bytes were dropped: hashing starts over.
  void restart();
  // The next body bytes, in order.
  void append(std::span<const char> bytes);
  // After the body: size, SHA-256 and the signature over the bundle.
  std::expected<void, BundleCheckError> finish() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korvalis::install
