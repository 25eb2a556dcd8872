#pragma once
// The script runner: a headless host driven by a small script, one command a line.

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "host/addins.h"
#include "host/window_system.h"
#include "host/workbook.h"

namespace sp::cli {

constexpr const char* kAddinLibraryName = "libsuanpan_addin.so";
constexpr const char* kAddinProgId = "Pellimar_test.Connect";

// A host without a screen: the application, a headless window system whose main window has
// the application's caption, and the add-ins it has connected.
struct HeadlessHost {
  HeadlessHost();
  ~HeadlessHost();
  // Connects the registered add-ins (or the one beside the program); returns the problems met.
  std::vector<std::string> StartAddins();
  // Disconnects the add-ins and drops the temporary command-bar controls.
  void Close();

  Application app;
  HeadlessWindowSystem ws;
  AddinManager addins{app};
};

// Escapes carriage return, line feed and tab as \r, \n and \t.
std::string EscapeControls(const std::string& s);

class ScriptRunner {
 public:
  // `out` receives everything the script prints, message boxes included.
  ScriptRunner(Application& app, HeadlessWindowSystem& ws, std::ostream& out);
  ~ScriptRunner();

  // Runs the script text; relative paths are taken from `baseDir`; `scriptName` names the
  // script in messages. Returns 0, or 2 after writing a message naming the bad line to `err`.
  int Run(const std::string& text, const std::filesystem::path& baseDir,
          const std::string& scriptName, std::ostream& err);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs a script file in a fresh headless host that has connected its add-ins.
int RunScriptFile(const std::string& file, std::ostream& out, std::ostream& err);

}  // namespace sp::cli
