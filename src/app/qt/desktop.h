#pragma once
// The desktop app's entry point, callable without any Qt header.

namespace sp::desktop {

// Runs the desktop app: `argv` may name workbook files to open. Returns the exit status.
int RunDesktop(int argc, char** argv);

}  // namespace sp::desktop
