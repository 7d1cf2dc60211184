// Throwaway certificates for HTTPS on loopback: a CA and a server certificate it signs.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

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

}  // namespace korvalis::dev
