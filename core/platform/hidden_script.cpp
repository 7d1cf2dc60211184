// Hidden PowerShell starts through the process facility, and single-quote escaping.
#include "core/platform/hidden_script.hpp"

#include <array>

#include "core/platform/error_text.hpp"
#include "core/platform/process.hpp"

namespace korvalis::platform {
namespace {

// PowerShell takes the typographic single quotes U+2018 to U+201B as quotes too.
constexpr std::array<std::string_view, 4> kTypographicSingleQuotes{"\xE2\x80\x98", "\xE2\x80\x99",
                                                                   "\xE2\x80\x9A", "\xE2\x80\x9B"};

// The length of the single-quote character at the start of `rest`, or 0.
std::size_t single_quote_length(std::string_view rest) {
  if (rest.front() == '\'')
    return 1;
  for (std::string_view quote : kTypographicSingleQuotes) {
    if (rest.starts_with(quote))
      return quote.size();
  }
  return 0;
}

}  // namespace

std::vector<std::string> hidden_script_arguments(const std::string& script) {
  return {"-NoProfile", "-WindowStyle", "Hidden", "-Command", script};
}

std::expected<void, std::string> start_hidden_script(
    const std::string& script, const std::optional<std::string>& working_folder) {
  const std::vector<std::string> arguments = hidden_script_arguments(script);
  auto started = start_hidden(SystemProgram::PowerShell, arguments, working_folder);
  if (!started)
    return std::unexpected(error_text(started.error()));
  return {};
}

std::string escape_single_quotes(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t quote = single_quote_length(value.substr(pos));
    if (quote > 0) {
      const std::string_view character = value.substr(pos, quote);
      escaped += character;
      escaped += character;
      pos += quote;
    } else {
      escaped += value[pos];
      ++pos;
    }
  }
  return escaped;
}

std::string single_quoted_literal(std::string_view value) {
  // Appended piece by piece: "'" + string trips a false -Wrestrict in g++ 12 at -O3.
  std::string literal(1, '\'');
  literal += escape_single_quotes(value);
  literal += '\'';
  return literal;
}

}  // namespace korvalis::platform
