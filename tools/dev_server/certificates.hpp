// Throwaway certificates for HTTPS on loopback: a CA and a server certificate it signs.
#pragma once

#include <openssl/x509.h>

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace korvalis::dev {

struct CertificateFiles {
  std::filesystem::path ca_certificate;      // trust this one (KORVALIS_CA_FILE)
  std::filesystem::path server_certificate;  // for 127.0.0.1 and localhost
  std::filesystem::path server_key;
};

// Makes a fresh CA and a server certificate valid for 30 days in `folder` (created if
// missing); the error describes what failed.
std::expected<CertificateFiles, std::string> make_loopback_certificates(
    const std::filesystem::path& folder);

// The widths in bytes of the r and s of a certificate's ECDSA signature; {0, 0} for a signature
// of another kind. Wine's chain check takes only full-width ones.
std::pair<int, int> ecdsa_signature_widths(const X509* certificate);

}  // namespace korvalis::dev
