#pragma once
// The suanpan command's subcommands.

#include <iosfwd>

#include "app/cli/script_runner.h"

namespace sp::cli {

// Loads the add-in library installed beside the program and runs its registration entry point.
int RegisterAddin(std::ostream& out, std::ostream& err);
// Runs the library's unregistration entry point.
int UnregisterAddin(std::ostream& out, std::ostream& err);

}  // namespace sp::cli
