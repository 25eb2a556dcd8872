#pragma once
// The script runner: a headless host driven by a small script, one command a line.

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "host/window_system.h"
#include "host/workbook.h"
#include "session/session.h"

namespace sp::cli {

// Escapes carriage return, line feed and tab as \r, \n and \t.
std::string EscapeControls(const std::string& s);

class ScriptRunner {
 public:
  // `out` receives everything the script prints, message boxes included. The runner is a face
  // on `session`, whose window system is `ws`.
  ScriptRunner(Session& session, HeadlessWindowSystem& ws, std::ostream& out);
  // A runner on an application and window system made by the caller.
  ScriptRunner(Application& app, HeadlessWindowSystem& ws, std::ostream& out);
  ~ScriptRunner();

  // Runs the script text; relative paths are taken from `baseDir`; `scriptName` names the
  // script in messages. Returns 0, or 2 after writing a message naming the bad line to `err`.
  int Run(const std::string& text, const std::filesystem::path& baseDir,
          const std::string& scriptName, std::ostream& err);

 private:
  ScriptRunner(std::unique_ptr<Session> own, Session* session, HeadlessWindowSystem& ws,
               std::ostream& out);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs a script file in a fresh headless host that has connected its add-ins.
int RunScriptFile(const std::string& file, std::ostream& out, std::ostream& err);

}  // namespace sp::cli
