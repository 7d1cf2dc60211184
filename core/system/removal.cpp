// Removal pipeline (placeholder until the removal lands).
#include "core/system/removal.hpp"

namespace korvalis::system {

void uninstall(EventSink&, const std::string&, RemovalState&) {}

void prepare_exit(bool, const RemovalState&) {}

}  // namespace korvalis::system
