// suanpan: register or unregister the add-in, or run a script in a headless host.

#include <iostream>

#include "app/cli/commands.h"

int main(int argc, char** argv) {
  return sp::cli::RunCommandLine(argc, argv, std::cout, std::cerr);
}
