// The builder's collecting half; each backend defines `run`.
#include "core/shell/services.hpp"

namespace korvalis::shell {

// Services is an incomplete type in shell.hpp, so both the constructor and the destructor have to
// be defined here, where unique_ptr can see the whole struct.
ShellBuilder::ShellBuilder() : services_(std::make_unique<Services>()) {}
ShellBuilder::~ShellBuilder() = default;

ShellBuilder& ShellBuilder::with_dialog_service() {
  services_->dialog = true;
  return *this;
}

ShellBuilder& ShellBuilder::with_opener_service(OpenerOptions options) {
  services_->opener = options;
  return *this;
}

ShellBuilder& ShellBuilder::with_command_handler(CommandHandler handler) {
  services_->command_handler = std::move(handler);
  return *this;
}

ShellBuilder& ShellBuilder::with_setup(SetupHook hook) {
  services_->setup = std::move(hook);
  return *this;
}

ShellBuilder& ShellBuilder::with_support_log(platform::SupportLog& log) {
  // Only the address is kept. Without this call it stays null and Services::write_log drops its
  // lines.
  services_->log = &log;
  return *this;
}

ShellBuilder& ShellBuilder::with_runtime_installation(const Settings& settings) {
  services_->runtime_installation = &settings;
  return *this;
}

}  // namespace korvalis::shell
