// Archives written by other tools (see data/make-fixtures.sh), compiled into the tests so that
// the Windows suite has them too.
#pragma once

#include <string_view>

namespace korvalis::testing {

// The bytes of data/NAME.zip; empty when there is no such file.
std::string_view zip_fixture(std::string_view name);

}  // namespace korvalis::testing
