// Registration records, the library entry points and loading add-ins at host start-up.

#include "host/addins.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/commandbars.h"
#include "host/window_system.h"
#include "host/workbook.h"

namespace fs = std::filesystem;

namespace sp {
namespace {

// Names the class the built add-in is asked to create and also the record file, so the file-name
// checks, CreateInstance and the fallback connection depend on this same string.
const char* kProgId = "Pellimar_test.Connect";

// SUANPAN_BUILD_DIR comes from the build, so the tests that load or copy this library need the
// add-in target built beforehand.
fs::path BuiltAddin() { return fs::path(SUANPAN_BUILD_DIR) / "libsuanpan_addin.so"; }

// Each test gets its own configuration folder (tests run in parallel processes).
class AddinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, which is why the path is held in a
    // modifiable string and passed through data().
    std::string tmpl = (fs::temp_directory_path() / "suanpan-addins-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The text is copied before setenv runs, because the pointer from getenv may stop being valid
    // once the variable is changed.
    if (old) oldXdg = old;
    // Kept apart from the text so that TearDown can tell a variable that was unset from one that
    // was set to an empty string.
    hadXdg = old != nullptr;
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  void TearDown() override {
    if (hadXdg) {
      setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    // With an error code, remove_all reports a failed cleanup here instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void WriteFile(const fs::path& p, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(p.parent_path());
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before its mode changes.
    std::ofstream(p) << text;
    // The mode is set explicitly because the umask cuts the bits of a newly created file; with a
    // umask of 022, a wanted 0664 would otherwise end up as 0644 and the permission cases would
    // test nothing.
    chmod(p.c_str(), mode);
  }
  // A copy of the built add-in library with the given permissions.
  fs::path CopyOfAddin(const std::string& name, mode_t mode) {
    fs::path p = root / name;
    fs::copy_file(BuiltAddin(), p, fs::copy_options::overwrite_existing);
    chmod(p.c_str(), mode);
    return p;
  }
  // The default of 3 is the value that gets an add-in connected at start-up; the tests pass 2 for
  // a record that must stay unconnected.
  AddinRecord Record(const std::string& library, int loadBehavior = 3) {
    return AddinRecord{kProgId, "财务工具", "说明", loadBehavior, library};
  }

  fs::path root;
  std::string oldXdg;
  bool hadXdg = false;
};

TEST_F(AddinsTest, ConfigFolderFollowsXdgAndFallsBackToHome) {
  EXPECT_EQ(UserConfigDir(), root / "config");
  EXPECT_EQ(AddinRecordPath(kProgId), root / "config/suanpan/addins/Pellimar_test.Connect.addin");
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ASSERT_FALSE(home.empty());
  // An empty value and a relative path must both count as if the variable were not set, giving the
  // .config folder under HOME.
  for (const char* value : {"", "relative/dir"}) {
    setenv("XDG_CONFIG_HOME", value, 1);
    EXPECT_EQ(UserConfigDir(), fs::path(home) / ".config") << value;
  }
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(UserConfigDir(), fs::path(home) / ".config");
}

TEST_F(AddinsTest, RecordRoundTripIsAtomicAndRemovable) {
  WriteAddinRecord(Record("/opt/x/libaddin.so"));
  // Rewriting replaces the whole record and leaves no temporary file behind.
  WriteAddinRecord(Record("/opt/y/libaddin.so", 2));
  // The whole folder is listed, not just the expected path, so a leftover temporary file under any
  // name would make the count differ from 1.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(AddinRecordDir())) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], AddinRecordPath(kProgId));
  std::string error;
  auto r = ReadAddinRecord(AddinRecordPath(kProgId), &error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->progId, kProgId);
  EXPECT_EQ(r->friendlyName, "财务工具");
  EXPECT_EQ(r->description, "说明");
  EXPECT_EQ(r->loadBehavior, 2);
  EXPECT_EQ(r->library, "/opt/y/libaddin.so");
  EXPECT_TRUE(RemoveAddinRecord(kProgId));
  EXPECT_FALSE(fs::exists(AddinRecordPath(kProgId)));
  // The record is already gone, so a second removal reports false rather than throwing.
  EXPECT_FALSE(RemoveAddinRecord(kProgId));
}

TEST_F(AddinsTest, BadProgIdsAreRefused) {
  // The ProgID becomes part of a file name, so separators and parent steps such as "../evil" would
  // lead outside the record folder; empty names and names with a space are refused too.
  for (const std::string id : {"", "../evil", "a/b", "with space"}) {
    AddinRecord r = Record("/x.so");
    r.progId = id;
    EXPECT_THROW(WriteAddinRecord(r), HostError) << id;
  }
}

TEST_F(AddinsTest, MalformedOrUnsafeRecordsAreReported) {
  fs::path dir = AddinRecordDir();
  // This text is valid in itself, so the cases that use it can fail only through the file's mode
  // or its name.
  const std::string good = "ProgID=Pellimar_test.Connect\nLoadBehavior=3\nLibrary=/x/libaddin.so\n";
  struct Case {
    std::string file, text;
    mode_t mode;
    std::string why;
  };
  // The modes 0664 and 0646 add write permission for the group and for others respectively. The
  // value 4294967299 is 2^32 + 3, so cutting it to 32 bits would turn it into 3, an accepted
  // value.
  const std::vector<Case> cases = {
      {"Pellimar_test.Connect.addin", good, 0664, "其他用户"},
      {"Pellimar_test.Connect.addin", good, 0646, "其他用户"},
      {"Other.addin", good, 0644, "文件名"},
      {"Pellimar_test.Connect.addin", "ProgID=Pellimar_test.Connect\nLibrary=/x.so\n", 0644,
       "LoadBehavior"},
      {"Pellimar_test.Connect.addin", "ProgID=Pellimar_test.Connect\nLoadBehavior=x\nLibrary=/x\n",
       0644, "LoadBehavior"},
      {"Pellimar_test.Connect.addin", "ProgID=Pellimar_test.Connect\nLoadBehavior=3\n", 0644,
       "Library"},
      {"Pellimar_test.Connect.addin", "garbage line\n", 0644, "="},
      // Read strictly: never wrapped into another value, never taken for a missing one.
      {"Pellimar_test.Connect.addin",
       "ProgID=Pellimar_test.Connect\nLoadBehavior=4294967299\nLibrary=/x\n", 0644,
       "LoadBehavior 的值“4294967299”超出范围"},
      {"Pellimar_test.Connect.addin", "ProgID=Pellimar_test.Connect\nLoadBehavior=-3\nLibrary=/x\n",
       0644, "LoadBehavior 的值“-3”不是非负整数"},
      {"Pellimar_test.Connect.addin", "ProgID=Pellimar_test.Connect\nLoadBehavior=+3\nLibrary=/x\n",
       0644, "LoadBehavior 的值“+3”不是非负整数"},
      {"Pellimar_test.Connect.addin", "ProgID=Pellimar_test.Connect\nLoadBehavior= 3\nLibrary=/x\n",
       0644, "不是非负整数"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The folder is emptied before each case so that the single expected problem belongs to the
    // file written next.
    fs::remove_all(dir);
    WriteFile(dir / c.file, c.text, c.mode);
    std::vector<std::string> problems;
    EXPECT_TRUE(ListAddinRecords(&problems).empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(c.why), std::string::npos) << problems[0];
  }
}

TEST_F(AddinsTest, ABadLineIsQuotedShortAndWithItsControlBytesEscaped) {
  // An escape sequence, a line of 300 characters and a byte that is no UTF-8.
  std::string line = "\x1B[31m红" + std::string(300, 'x') + "\xFF";
  WriteFile(AddinRecordDir() / "Pellimar_test.Connect.addin", line + "\n");
  std::vector<std::string> problems;
  ListAddinRecords(&problems);
  ASSERT_EQ(problems.size(), 1u);
  const std::string& p = problems[0];
  // The quote is cut after 200 characters of the original line: the escape byte, "[31m" and "红"
  // make 6, leaving 194 of the x's. Characters are counted before escaping, so the four-character
  // form of the escape byte counts as one. The final 0xFF byte lies beyond the cut.
  std::string quoted = "\\x1B[31m红" + std::string(194, 'x') + "…";
  EXPECT_NE(p.find("行“" + quoted + "”缺少“=”"), std::string::npos) << p;
  // The cast matters where char is signed: the UTF-8 bytes of the Chinese text would be negative
  // there and would wrongly compare as below 0x20.
  for (char c : p) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << p;
}

TEST_F(AddinsTest, LibraryFileChecks) {
  fs::path ok = CopyOfAddin("ok.so", 0755);
  // An empty optional means the file is accepted; otherwise it holds the reason for the refusal.
  EXPECT_EQ(CheckLibraryFile(ok.string()), std::nullopt);
  struct Case {
    std::string path;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"libsuanpan_addin.so", "绝对路径"},
      {"", "绝对路径"},
      {(root / "missing.so").string(), "找不到"},
      {root.string(), "普通文件"},
      {CopyOfAddin("group.so", 0775).string(), "其他用户"},
      {CopyOfAddin("world.so", 0757).string(), "其他用户"},
  };
  for (const auto& c : cases) {
    auto why = CheckLibraryFile(c.path);
    ASSERT_TRUE(why) << c.path;
    EXPECT_NE(why->find(c.why), std::string::npos) << *why;
    // Load must refuse the same paths that the separate check refuses, so a caller that skips the
    // check gains nothing.
    EXPECT_THROW(AddinLibrary::Load(c.path), HostError) << c.path;
  }
  // A symbolic link is judged by the file it leads to.
  fs::create_symlink(root / "group.so", root / "link.so");
  // The target is group.so, created with mode 0775 while the case table was built, so the link
  // must be refused for its target's group write bit.
  EXPECT_TRUE(CheckLibraryFile((root / "link.so").string()));
}

TEST_F(AddinsTest, FileThatIsNotAnAddinIsRefused) {
  fs::path p = root / "plain.so";
  // Mode 0644 gives no write permission to other users, so the refusal has to come from the
  // content.
  WriteFile(p, "not a library", 0644);
  EXPECT_THROW(AddinLibrary::Load(p.string()), HostError);
}

// A message with the names and paths it quotes (“…”) and the system's own texts it adds in
// parentheses （…） taken out: what is left says in Chinese what is wrong.
std::string OwnWords(const std::string& text) {
  // Works by nesting depth: the opening and closing marks move two counters, and text is kept only
  // while both are zero. For example, "找不到“/x/a.so”（No such file）" leaves "找不到".
  std::string out;
  int quotes = 0, parens = 0;
  // The loop header has no increment because a mark takes several bytes in UTF-8 and is skipped
  // whole, while other text advances byte by byte. Multi-byte characters outside the marks are
  // thus copied intact.
  for (size_t i = 0; i < text.size();) {
    auto at = [&](const char* s) { return text.compare(i, std::strlen(s), s) == 0; };
    if (at("“"))
      ++quotes, i += std::strlen("“");
    else if (at("”"))
      --quotes, i += std::strlen("”");
    else if (at("（"))
      ++parens, i += std::strlen("（");
    else if (at("）"))
      --parens, i += std::strlen("）");
    else {
      if (quotes == 0 && parens == 0) out += text[i];
      ++i;
    }
  }
  return out;
}

bool HasLatinWord(const std::string& text) {
  int run = 0;
  for (char c : text) {
    // Two letters in a row make a word, so "A、B" passes while "No" is caught. The cast is needed
    // because isalpha is undefined for negative char values.
    run = std::isalpha(static_cast<unsigned char>(c)) ? run + 1 : 0;
    if (run >= 2) return true;
  }
  return false;
}

TEST_F(AddinsTest, LoadingFailuresSayInChineseWhatIsWrong) {
  fs::path plain = root / "plain.so";
  WriteFile(plain, "not a library", 0644);
  fs::path empty = root / "empty.so";
  WriteFile(empty, "", 0644);
  struct Case {
    std::string path;
    std::string meaning;
  };
  // The second path uses plain.so as if it were a folder, so that file must exist before the table
  // is built.
  const std::vector<Case> cases = {
      {(root / "missing.so").string(), "文件或文件夹不存在"},
      {(root / "plain.so" / "x.so").string(), "路径中有一部分不是文件夹"},
      {plain.string(), "不是有效的加载项库"},
      {empty.string(), "不是有效的加载项库"},
      {root.string(), "不是普通文件"},
      {CopyOfAddin("group.so", 0775).string(), "权限不安全"},
      // A library, but not an add-in.
      {(fs::path(SUANPAN_BUILD_DIR) / "libsuanpan_host.so").string(), "缺少加载项的入口函数"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      AddinLibrary::Load(c.path);
      ADD_FAILURE() << "loaded";
    } catch (const HostError& e) {
      std::string text = e.what();
      EXPECT_NE(text.find(c.meaning), std::string::npos) << text;
      EXPECT_NE(text.find(c.path), std::string::npos) << text;
      // The path itself contains Latin letters, so this holds only if the message puts it inside
      // quotation marks or parentheses, where OwnWords drops it.
      EXPECT_FALSE(HasLatinWord(OwnWords(text))) << text;
    }
  }
}

TEST_F(AddinsTest, EntryPointsRegisterCreateAndUnload) {
  ASSERT_TRUE(fs::exists(BuiltAddin())) << "build the suanpan_addin target first";
  auto lib = AddinLibrary::Load(BuiltAddin().string());
  ASSERT_EQ(lib->RegisterServer(), S_OK);
  std::string error;
  auto r = ReadAddinRecord(AddinRecordPath(kProgId), &error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->loadBehavior, 3);
  // The library records its own resolved location, so the build path is made canonical before the
  // comparison.
  EXPECT_EQ(fs::path(r->library), fs::canonical(BuiltAddin()));
  EXPECT_FALSE(r->friendlyName.empty());
  EXPECT_FALSE(r->description.empty());

  EXPECT_THROW(lib->CreateInstance("Other.Connect"), HostError);
  // The refused class name must not leave an object counted, or the library would report itself as
  // still in use.
  EXPECT_EQ(lib->CanUnloadNow(), S_OK);
  {
    // The inner block sets the instance's lifetime: the library answers S_FALSE while it exists
    // and S_OK again after the closing brace.
    auto instance = lib->CreateInstance(kProgId);
    EXPECT_EQ(lib->CanUnloadNow(), S_FALSE);
    Application app;
    HeadlessWindowSystem ws;
    app.SetWindows(&ws);
    instance->OnConnection(app, ext_cm_Startup, nullptr, nullptr);
    EXPECT_TRUE(app.GetCommandBars().FindControl("ZORVA"));
    // Must come before the block ends, because app is declared after the instance and is therefore
    // destroyed first.
    instance->OnDisconnection(ext_dm_HostShutdown, nullptr);
    EXPECT_FALSE(app.GetCommandBars().FindControl("ZORVA"));
  }
  EXPECT_EQ(lib->CanUnloadNow(), S_OK);

  ASSERT_EQ(lib->UnregisterServer(), S_OK);
  EXPECT_FALSE(fs::exists(AddinRecordPath(kProgId)));
  EXPECT_EQ(lib->UnregisterServer(), S_OK);  // nothing to remove is not a failure
}

class StartupTest : public AddinsTest {
 protected:
  std::vector<std::string> Start(const std::string& fallback) {
    // The window system is attached before connecting, so an add-in finds it in place when its
    // OnConnection runs.
    app.SetWindows(&ws);
    return manager.ConnectAtStartup(fallback, kProgId);
  }
  Application app;
  HeadlessWindowSystem ws;
  // Declared last so that it is built after app and destroyed before app and ws; add-ins still
  // connected are disconnected by its destructor and need both. That happens after TearDown has
  // deleted the copied library file, which stays usable while it is mapped.
  AddinManager manager{app};
};

TEST_F(StartupTest, WithoutRecordsTheLibraryBesideTheProgramIsConnected) {
  auto problems = Start(BuiltAddin().string());
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(manager.ConnectedProgIds(), std::vector<std::string>{kProgId});
  EXPECT_TRUE(app.GetCommandBars().FindControl("ZORVA"));
  manager.DisconnectAll();
  EXPECT_FALSE(app.GetCommandBars().FindControl("ZORVA"));
  EXPECT_TRUE(manager.ConnectedProgIds().empty());
}

TEST_F(StartupTest, RegisteredAddinWithLoadBehaviorThreeIsConnected) {
  fs::path lib = CopyOfAddin("registered.so", 0755);
  WriteAddinRecord(Record(lib.string()));
  // A fallback that does not exist would be reported as a problem, so an empty list also shows
  // that it was not tried.
  auto problems = Start("/nonexistent/fallback.so");
  // The streamed part is evaluated only when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(manager.ConnectedProgIds(), std::vector<std::string>{kProgId});
  EXPECT_TRUE(app.GetCommandBars().FindControl("个税计算"));
}

TEST_F(StartupTest, OtherLoadBehaviorsAreNotConnectedAndNoFallbackIsUsed) {
  WriteAddinRecord(Record(BuiltAddin().string(), 2));
  // The fallback is a loadable library, so an empty result shows that the mere presence of a
  // record, even one that is not to be connected, rules the fallback out.
  auto problems = Start(BuiltAddin().string());
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(manager.ConnectedProgIds().empty());
  EXPECT_FALSE(app.GetCommandBars().FindControl("ZORVA"));
}

TEST_F(StartupTest, UnsafeRegisteredLibraryIsRefusedWithAClearMessage) {
  fs::path lib = CopyOfAddin("writable.so", 0666);
  WriteAddinRecord(Record(lib.string()));
  // A working fallback is offered on purpose: the refused library must not be quietly replaced by
  // it.
  auto problems = Start(BuiltAddin().string());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("拒绝加载"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find(lib.string()), std::string::npos) << problems[0];
  EXPECT_TRUE(manager.ConnectedProgIds().empty());
  EXPECT_FALSE(app.GetCommandBars().FindControl("ZORVA"));
}

// The open descriptors of this process.
int OpenDescriptors() {
  int n = 0;
  // The iterator's own descriptor on this folder is counted as well. It adds the same amount to
  // each call, so the result is meant for comparing two counts.
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(StartupTest, LibrariesThatFailToConnectLeaveNoDescriptorOpen) {
  // A record whose library loads but has no class of the record's ProgID.
  AddinRecord r = Record(CopyOfAddin("other.so", 0755).string());
  // The library is a copy of the real add-in, so loading succeeds and the failure comes later,
  // when the class is created.
  r.progId = "Other.Addin";
  WriteAddinRecord(r);
  app.SetWindows(&ws);
  manager.ConnectAtStartup("", kProgId);  // the first load may open what stays open
  int before = OpenDescriptors();
  // Repeating the failure makes a leak of even one descriptor per attempt show as a difference of
  // 50. Each call must also return just its own problem, not those of earlier rounds.
  for (int i = 0; i < 50; ++i) {
    auto problems = manager.ConnectAtStartup("", kProgId);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("没有类“Other.Addin”"), std::string::npos) << problems[0];
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(manager.ConnectedProgIds().empty());
}

TEST_F(StartupTest, MissingFallbackIsReported) {
  // No record exists here, so the fallback path is tried and its absence is what gets reported.
  auto problems = Start((root / "nothing.so").string());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("找不到"), std::string::npos) << problems[0];
}

// A failing add-in does not keep the host from closing.
TEST(AddinManager, DisconnectIgnoresFailures) {
  struct Failing : AddinInstance {
    // Points to a counter owned by the test, because the instances are gone by the time the count
    // is read.
    int* disconnects;
    explicit Failing(int* d) : disconnects(d) {}
    void OnConnection(Application&, int, void*, void*) override {}
    void OnDisconnection(int, void*) override {
      // Counted before the throw, so the total shows the calls made even though each one fails.
      ++*disconnects;
      throw HostError("失败");
    }
  };
  Application app;
  int disconnects = 0;
  {
    AddinManager m(app);
    // The library argument is null because this class is compiled into the test itself.
    m.Connect(std::make_unique<Failing>(&disconnects), nullptr, "A.B");
    m.Connect(std::make_unique<Failing>(&disconnects), nullptr, "C.D");
    EXPECT_EQ(m.ConnectedProgIds(), (std::vector<std::string>{"A.B", "C.D"}));
  }
  // Leaving the block runs the manager's destructor, which disconnects both add-ins. A count of 2
  // shows that the first exception did not keep the other from being disconnected, and getting
  // here shows that none escaped the destructor, which would end the process.
  EXPECT_EQ(disconnects, 2);
}

}  // namespace
}  // namespace sp
