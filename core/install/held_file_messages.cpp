// Held-file texts, built from their parts as pure functions.
#include "core/install/held_file_messages.hpp"

#include "core/platform/paths.hpp"

namespace korvalis::install {
namespace {

bool ends_a_sentence(std::string_view text) {
  return !text.empty() && (text.back() == '.' || text.back() == '!' || text.back() == '?');
}

}  // namespace

std::string held_file_status(std::string_view file_name) {
  return "Файл " + std::string(file_name) + " занят другой программой, ждём...";
}

std::string with_holder_note(std::string_view description, std::string_view file_name,
                             std::span<const std::string> programs) {
  std::string text(description);
  if (!ends_a_sentence(text))
    text += '.';
  if (programs.empty())
    return text + " Возможно, файл " + std::string(file_name) + " проверяет антивирус.";
  text += " Файл " + std::string(file_name) + " занят другой программой: ";
  for (std::size_t i = 0; i < programs.size(); ++i)
    text += (i == 0 ? "«" : ", «") + programs[i] + "»";
  return text + ".";
}

platform::HeldFileReporter status_reporter(EventSink& events, std::string stage_status) {
  return [&events, stage_status = std::move(stage_status),
          shown = std::string()](const platform::HeldFileNotice& notice) mutable {
    if (notice.kind == platform::HeldFileNotice::Kind::Freed) {
      emit_status(events, stage_status);
      shown.clear();
      return;
    }
    // Once per file: a later retry may be held up by another one.
    std::string name = platform::path_to_utf8(notice.file.filename());
    if (name != shown)
      emit_status(events, held_file_status(name));
    shown = std::move(name);
  };
}

}  // namespace korvalis::install
