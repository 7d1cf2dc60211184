// The answer's members in the order the README shows them.
#include "tools/bundle_maker/version_answer.hpp"

namespace korvalis::bundle_maker {
namespace {

// An unset value adds no member at all, rather than a null one.
template <typename Value>
void put_known(nlohmann::ordered_json& object, const char* name,
               const std::optional<Value>& value) {
  if (value)
    object[name] = *value;
}

}  // namespace

nlohmann::ordered_json version_answer(const AnswerFacts& facts) {
  // The inner braces are one name and value pair, which makes this an object; ordered_json then
  // keeps members in the order they are added.
  nlohmann::ordered_json answer{{"version", facts.version}};
  put_known(answer, "size", facts.size);
  put_known(answer, "sha256", facts.sha256);
  put_known(answer, "signature", facts.signature);
  nlohmann::ordered_json manifest = nlohmann::ordered_json::object();
  put_known(manifest, "sha256", facts.manifest_sha256);
  put_known(manifest, "signature", facts.manifest_signature);
  // Without a digest or a signature of the manifest, the member is left out.
  if (!manifest.empty())
    answer["manifest"] = std::move(manifest);
  return answer;
}

}  // namespace korvalis::bundle_maker
