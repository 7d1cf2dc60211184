// Keys and signatures made by the minisign tool itself, in a test's temporary folder.
#pragma once

#include <filesystem>
#include <string>

namespace korvalis::testing {

class MinisignTool {
 public:
  explicit MinisignTool(std::filesystem::path folder);

  // Makes an unencrypted key pair called `name` and returns its public key's base64 line.
  std::string make_key(const std::string& name) const;

  // The .minisig text of `content` signed by key `name` with `trusted_comment`; `legacy` makes
  // the old "Ed" signature over the content itself.
  std::string sign(const std::string& name, const std::string& content,
                   const std::string& trusted_comment, bool legacy = false) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace korvalis::testing
