// The version answer's checks in words.
#include "core/install/download/announcement_log.hpp"

namespace korvalis::install {

std::string announcement_summary(const BundleAnnouncement& announcement, const BundleTrust& trust) {
  std::string checks;
  const auto add = [&checks](const std::string& check) {
    checks += (checks.empty() ? "" : ", ") + check;
  };
  if (announcement.size)
    add("size " + std::to_string(*announcement.size));
  if (announcement.sha256_hex)
    add("SHA-256");
  if (announcement.signature)
    add("signature");
  std::string text =
      "version answer: " +
      (announcement.version ? "version " + *announcement.version : std::string("no version")) +
      "; checks announced: " + (checks.empty() ? "none" : checks);
  if (announcement.damaged)
    text += "; damaged";
  if (announcement.signature_malformed)
    text += "; signature malformed";
  return text + "; signature required: " + (trust.require_signature ? "yes" : "no") + ", " +
         std::to_string(trust.public_keys.size()) + " key(s)";
}

}  // namespace korvalis::install
