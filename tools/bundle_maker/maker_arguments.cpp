// Options as "--name value"; each once, the four that name the job required.
#include "tools/bundle_maker/maker_arguments.hpp"

#include <map>

namespace korvalis::bundle_maker {
namespace {

using Failure = std::unexpected<std::string>;

constexpr std::string_view kOptions[] = {"--version", "--in",         "--out",
                                         "--answer",  "--secret-key", "--password-file"};
// Each name here must stand in kOptions as well, or parse_arguments would refuse the option as
// unknown and then miss it as required.
constexpr std::string_view kRequired[] = {"--version", "--in", "--out", "--answer"};

bool known(std::string_view name) {
  for (const std::string_view option : kOptions) {
    if (option == name)
      return true;
  }
  return false;
}

}  // namespace

std::expected<std::optional<BundleJob>, std::string> parse_arguments(
    std::span<const std::string_view> arguments) {
  // The keys are views into the caller's arguments and the values are copies, so the job returned
  // keeps no reference to the arguments.
  std::map<std::string_view, std::string> values;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view name = arguments[i];
    // Help counts only where an option's name is expected, and an error met earlier wins. In "--in
    // --help" the second word is taken as the value of --in.
    if (name == "--help" || name == "-h")
      return std::nullopt;
    if (!known(name))
      return Failure("unknown argument " + std::string(name));
    if (i + 1 == arguments.size())
      return Failure(std::string(name) + " needs a value");
    // The increment steps over the value, so the next round starts at a name. emplace does not
    // replace an existing key, and its false result reveals the repetition.
    if (!values.emplace(name, arguments[++i]).second)
      return Failure(std::string(name) + " given twice");
  }
  for (const std::string_view name : kRequired) {
    if (!values.contains(name))
      return Failure(std::string(name) + " is required");
  }
  if (values.contains("--password-file") && !values.contains("--secret-key"))
    return Failure("--password-file goes with --secret-key");
  // operator[] would add an empty value for a missing key; the loop above rules that out for these
  // four. The order must follow BundleJob's members.
  BundleJob job{values["--version"], values["--in"], values["--out"], values["--answer"], {}};
  if (values.contains("--secret-key")) {
    job.key = SigningKey{values["--secret-key"], std::nullopt};
    if (values.contains("--password-file"))
      job.key->password_file = values["--password-file"];
  }
  return job;
}

std::string usage_text() {
  return "usage: korvalis-bundle --version VERSION --in ZIP --out BUNDLE --answer ANSWER\n"
         "                      [--secret-key KEY [--password-file FILE]]\n"
         "Writes BUNDLE: the ZIP with the manifest of its installed entries appended as its last\n"
         "entry, every other entry's bytes unchanged; and ANSWER: the version answer's JSON, with\n"
         "the bundle's size and SHA-256 and the manifest's SHA-256. With minisign's secret KEY\n"
         "both are signed (trusted comment \"version:VERSION\"); a key's password is read on the\n"
         "terminal, from standard input, or from the first line of FILE.\n";
}

}  // namespace korvalis::bundle_maker
