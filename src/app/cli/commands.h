#pragma once
// The suanpan command's subcommands.

#include <iosfwd>

#include "app/cli/script_runner.h"

namespace sp::cli {

// The suanpan command line: parses the arguments (argv[0] is the program), runs the chosen
// subcommand and returns the exit status. Help and argument errors are printed in Chinese.
int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// Loads the add-in library installed beside the program and runs its registration entry point.
int RegisterAddin(std::ostream& out, std::ostream& err);
// Runs the library's unregistration entry point.
int UnregisterAddin(std::ostream& out, std::ostream& err);

// The exit status of a program that ran out of memory.
constexpr int kOutOfMemoryExit = 3;
// Writes one message to standard error (without allocating) and ends the program with
// kOutOfMemoryExit.
[[noreturn]] void ExitOutOfMemory();
// From now on an exception that no caller can take (one leaving a destructor, a noexcept
// function or main) ends the program through ExitOutOfMemory when memory ran out; any other
// still aborts.
void ExitCleanlyWhenOutOfMemory();

}  // namespace sp::cli
