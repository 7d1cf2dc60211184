// Certificate making with OpenSSL's C API: EC P-256 keys, SHA-256 signatures.
#include "tools/dev_server/certificates.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <utility>

namespace korvalis::dev {
namespace {

// Makes a self-signed CA and a server certificate signed by it, and writes both certificates and
// the server's key as PEM files. The deleters let unique_ptr free OpenSSL objects on each early
// return. One builder serves both certificates; the issuer passed to it decides whether the result
// signs itself. The CA has to be built first, because the server certificate takes its issuer
// name, key identifier and signature from it.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

// Counted from the moment of making: 30 * 86400 = 2592000 seconds, which fits a 32-bit long.
constexpr long kValiditySeconds = 30L * 24 * 60 * 60;

// Borrows both pointers, so their owners must outlive the call. The key is the signing key and is
// needed for a self-signed certificate too.
struct Issuer {
  X509* certificate;  // nullptr: the certificate signs itself
  EVP_PKEY* key;
};

// The context tells OpenSSL which certificates the value refers to: "hash" is computed from the
// subject's public key, and "keyid" is copied from the issuer's key identifier. Both must be in
// place before this call.
bool add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr)
    return false;
  // X509_add_ext stores a copy, so the extension made here is freed whether or not adding worked;
  // -1 appends it at the end.
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// Fresh CAs share one name, and a random 64-bit serial keeps their certificates apart for clients
// that identify one by issuer and serial. The number is written straight into the certificate's
// own field.
bool set_random_serial(X509* certificate) {
  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
  return serial && BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
         BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr;
}

// Wine's certificate chain check turns an ECDSA signature into r and s of their minimal widths
// and refuses it when either has a leading zero byte, about one signature in 128. ECDSA signing
// is randomised, so signing again gives a signature every client takes.
bool has_full_width_signature(const X509* certificate, EVP_PKEY* key) {
  const int width = (EVP_PKEY_get_bits(key) + 7) / 8;
  return ecdsa_signature_widths(certificate) == std::pair(width, width);
}

bool sign(X509* certificate, EVP_PKEY* key) {
  constexpr int kAttempts = 64;  // all failing has a chance of 2^-448
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (X509_sign(certificate, key, EVP_sha256()) == 0)
      return false;
    if (has_full_width_signature(certificate, key))
      return true;
  }
  return false;
}

Certificate make_certificate(EVP_PKEY* key, const char* common_name, Issuer issuer,
                             std::initializer_list<std::pair<int, const char*>> extensions) {
  Certificate certificate(X509_new());
  X509* cert = certificate.get();
  if (!cert || X509_set_version(cert, 2) != 1 || !set_random_serial(cert) ||
      X509_gmtime_adj(X509_getm_notBefore(cert), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert), kValiditySeconds) == nullptr ||
      X509_set_pubkey(cert, key) != 1)
    return nullptr;
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer.certificate != nullptr ? issuer.certificate : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  for (const auto& [nid, value] : extensions) {
    if (!add_extension(cert, signer, nid, value))
      return nullptr;
  }
  if (!sign(cert, issuer.key))
    return nullptr;
  return certificate;
}

std::unique_ptr<BIO, BioFree> open_for_writing(const std::filesystem::path& path) {
  return std::unique_ptr<BIO, BioFree>(BIO_new_file(path.c_str(), "w"));
}

bool write_certificate(const std::filesystem::path& path, X509* certificate) {
  auto bio = open_for_writing(path);
  return bio && PEM_write_bio_X509(bio.get(), certificate) == 1;
}

bool write_key(const std::filesystem::path& path, EVP_PKEY* key) {
  auto bio = open_for_writing(path);
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return false;
  std::error_code ignored;
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
  return true;
}

}  // namespace

std::pair<int, int> ecdsa_signature_widths(const X509* certificate) {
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

// The CA's key stays in memory and is gone on return, so no further certificate can be signed by
// this CA. Another call on the same folder replaces the three files, and clients must then trust
// the new CA file.
std::expected<CertificateFiles, std::string> make_loopback_certificates(
    const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The error code is tested rather than the return value, which is also false when the folder
  // already exists.
  if (error)
    return std::unexpected("cannot create " + folder.string() + ": " + error.message());
  const Key ca_key(EVP_EC_gen("P-256"));
  const Key server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key)
    return std::unexpected(std::string("cannot make EC keys"));
  const Certificate ca =
      make_certificate(ca_key.get(), "KORVALIS development CA", {nullptr, ca_key.get()},
                       {{NID_basic_constraints, "critical,CA:TRUE"},
                        {NID_key_usage, "critical,keyCertSign,cRLSign"},
                        {NID_subject_key_identifier, "hash"}});
  if (!ca)
    return std::unexpected(std::string("cannot make the CA certificate"));
  // Clients match the host against the alternative names, so both the address and localhost are
  // listed. "keyid:always" fails if the issuer has no key identifier, so the CA must keep its
  // "hash" extension.
  const Certificate server =
      make_certificate(server_key.get(), "localhost", {ca.get(), ca_key.get()},
                       {{NID_basic_constraints, "critical,CA:FALSE"},
                        {NID_key_usage, "critical,digitalSignature"},
                        {NID_ext_key_usage, "serverAuth"},
                        {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                        {NID_subject_key_identifier, "hash"},
                        {NID_authority_key_identifier, "keyid:always"}});
  if (!server)
    return std::unexpected(std::string("cannot make the server certificate"));
  const CertificateFiles files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
  if (!write_certificate(files.ca_certificate, ca.get()) ||
      !write_certificate(files.server_certificate, server.get()) ||
      !write_key(files.server_key, server_key.get()))
    return std::unexpected("cannot write the certificates into " + folder.string());
  return files;
}

}  // namespace korvalis::dev
