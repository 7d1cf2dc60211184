// The loopback servers' certificates, as every client of the test runs reads them: Wine's chain
// check among them refuses an ECDSA signature whose r or s has a leading zero byte.
#include <gtest/gtest.h>
#include <openssl/ecdsa.h>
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

// The widths of the signature's r and s, in bytes.
std::pair<int, int> signature_widths(const X509* certificate) {
  const ASN1_BIT_STRING* encoded = nullptr;
  X509_get0_signature(&encoded, nullptr, certificate);
  const unsigned char* cursor = encoded->data;
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(
      d2i_ECDSA_SIG(nullptr, &cursor, encoded->length), ECDSA_SIG_free);
  if (!signature)
    return {0, 0};
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(signature.get(), &r, &s);
  return {BN_num_bytes(r), BN_num_bytes(s)};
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
    EXPECT_EQ(signature_widths(ca.get()), std::make_pair(32, 32));
    EXPECT_EQ(signature_widths(server.get()), std::make_pair(32, 32));
    EXPECT_EQ(X509_verify(server.get(), X509_get0_pubkey(ca.get())), 1);
    EXPECT_EQ(X509_verify(ca.get(), X509_get0_pubkey(ca.get())), 1);
  }
}

}  // namespace
}  // namespace korvalis::testing
