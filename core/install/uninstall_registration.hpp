// The current user's installed-programs entry, written by a hidden PowerShell script.
#pragma once

#include <string>
#include <string_view>

namespace korvalis::install {

// The one-line script that writes the entry for `install_folder`.
std::string uninstall_registration_script(std::string_view install_folder);

// Starts the script and goes on at once; whether it starts or works changes nothing.
void register_uninstall_entry(const std::string& install_folder);

}  // namespace korvalis::install
