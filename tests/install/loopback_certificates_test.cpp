// The loopback servers' certificates, as every client of the test runs reads them: Wine's chain
// check among them refuses an ECDSA signature whose r or s has a leading zero byte.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "tests/support/temp_folder.hpp"
#include "tools/dev_server/certificates.hpp"

namespace korvalis::testing {
namespace {

using CertificatePointer = std::unique_ptr<X509, decltype(&X509_free)>;

CertificatePointer read_certificate(const std::filesystem::path& path) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "r"), BIO_free);
  return {bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr, X509_free};
}

// One signature in about 128 would be short by chance: 200 pairs of certificates show it.
TEST(LoopbackCertificates, EverySignatureHasFullWidthNumbersAndTheChainHolds) {
  TempFolder temp;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto files = dev::make_loopback_certificates(temp / std::to_string(round));
    ASSERT_TRUE(files) << files.error();
    const CertificatePointer ca = read_certificate(files->ca_certificate);
    const CertificatePointer server = read_certificate(files->server_certificate);
    ASSERT_TRUE(ca && server);
    EXPECT_EQ(dev::ecdsa_signature_widths(ca.get()), std::make_pair(32, 32));
    EXPECT_EQ(dev::ecdsa_signature_widths(server.get()), std::make_pair(32, 32));
    EXPECT_EQ(X509_verify(server.get(), X509_get0_pubkey(ca.get())), 1);
    EXPECT_EQ(X509_verify(ca.get(), X509_get0_pubkey(ca.get())), 1);
  }
}

}  // namespace
}  // namespace korvalis::testing
