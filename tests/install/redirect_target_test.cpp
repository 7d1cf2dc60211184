// Resolving a redirect's Location against the address that answered it.
#include "core/install/download/redirect_target.hpp"

#include <gtest/gtest.h>

namespace korvalis::install {
namespace {

// Checks `redirect_target` with a table of Location values against one current address whose port,
// folder, query and fragment show what each reference keeps. A relative path replaces what follows
// the last slash, dot segments cannot climb above the root, and an empty Location keeps the query
// but drops `#top`.
TEST(RedirectTarget, ReferencesOfEveryFormResolveAgainstTheCurrentAddress) {
  const std::string current = "https://maker.test:8443/launcher/v2/bundle.zip?v=1#top";
  const struct {
    const char* location;
    const char* target;
  } cases[] = {
      {"https://cdn.test/b.zip", "https://cdn.test/b.zip"},
      {"http://cdn.test/b.zip", "http://cdn.test/b.zip"},  // refused later, by its scheme
      {"HTTPS://cdn.test/b.zip#part", "HTTPS://cdn.test/b.zip"},
      {"//cdn.test/b.zip", "https://cdn.test/b.zip"},
      {"/other/b.zip?x=1", "https://maker.test:8443/other/b.zip?x=1"},
      {"next.zip", "https://maker.test:8443/launcher/v2/next.zip"},
      {"../v3/./b.zip", "https://maker.test:8443/launcher/v3/b.zip"},
      {"../../../../b.zip", "https://maker.test:8443/b.zip"},
      {"..", "https://maker.test:8443/launcher/"},
      {"?v=2", "https://maker.test:8443/launcher/v2/bundle.zip?v=2"},
      {"", "https://maker.test:8443/launcher/v2/bundle.zip?v=1"},
      {"a:b", "a:b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(redirect_target(current, c.location), c.target) << c.location;
  EXPECT_EQ(redirect_target("https://maker.test", "b.zip"), "https://maker.test/b.zip");
  EXPECT_EQ(redirect_target("https://maker.test", "?q"), "https://maker.test/?q");
}

}  // namespace
}  // namespace korvalis::install
