// Which path components Windows holds as plain file names, whatever system unpacks the bundle.
#pragma once

#include <string_view>

namespace korvalis::install {

// False for a name that Windows would not store as a file of that name: a device name (CON,
// PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 and their superscript forms, CONIN$, CONOUT$) with
// or without an extension, a control character or one of <>:"|?* (a colon opens a stream of
// another file), a trailing dot or space (dropped, so two names would meet in one file), and
// text that is not UTF-8. An empty name is not plain either.
bool is_plain_windows_name(std::string_view component);

}  // namespace korvalis::install
