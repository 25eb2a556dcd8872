/*
 * Keeps the per-user add-in records on disk, checks and loads add-in libraries, and connects their
 * instances to the host. At start-up the records are listed and parsed, and those with the
 * start-up load behaviour go through AddinLibrary::Load, CreateInstance and Connect; DisconnectAll
 * later undoes the connections from the last to the first. Loaded libraries are shared state for
 * the whole process: one list, guarded by one mutex, maps a file's identity to its handle.
 * Failures are raised as HostError with a Chinese sentence, except where the caller collects them
 * as text, as the record readers and the start-up loop do.
 */
#include "host/addins.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "host/errors.h"
#include "host/system_errors.h"
#include "host/window_system.h"
#include "host/workbook.h"

namespace fs = std::filesystem;

namespace sp {

namespace {

// Shared by the path builder, the directory listing and the file name test, which have to agree on
// it.
const char* kRecordExtension = ".addin";

// A relative HOME is passed over, since paths built on it would move with the working directory;
// the user database is asked next, and the root folder is the last resort.
std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// A ProgID becomes part of a file name, so a slash is excluded and the length is limited: 200
// characters plus ".addin" make 206, below the 255 bytes that Linux file systems usually allow.
// The explicit ASCII ranges keep the answer independent of the locale.
bool ValidProgId(const std::string& id) {
  if (id.empty() || id.size() > 200) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '-';
  });
}

// Field values are one line each.
std::string OneLine(std::string s) {
  // A line break inside a description would otherwise begin a new line that ReadAddinRecord parses
  // as a field of its own. Each break character becomes one space, so "\r\n" leaves two.
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

// Reads errno at the moment of the call, so call it before any clean-up that may set errno again.
std::string ErrnoText() { return SystemErrorText(errno); }

// A line of a record as a message quotes it: at most its first 200 characters, control bytes
// and bytes that are not UTF-8 written as \xHH, so that no message carries a terminal escape or
// a line of unbounded length.
std::string QuotedLine(const std::string& line) {
  constexpr int kMaxQuoted = 200;
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  int chars = 0;
  size_t i = 0;
  auto hex = [&](unsigned char b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  };
  while (i < line.size() && chars < kMaxQuoted) {
    auto b = static_cast<unsigned char>(line[i]);
    // The lead byte gives the sequence length: 0x41 gives 1, 0xC3 gives 2 (0xC3 >> 5 is 6), 0xE4
    // gives 3 (0xE4 >> 4 is 14), 0xF0 gives 4 (0xF0 >> 3 is 30). A stray continuation byte such as
    // 0x80 gives 0 and is escaped below.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    bool whole = len > 0 && i + len <= line.size();
    // Continuation bytes have the form 10xxxxxx; a sequence cut off by the end of the line has
    // already failed the length test, so this never reads past it.
    for (size_t k = 1; whole && k < len; ++k)
      whole = (static_cast<unsigned char>(line[i + k]) & 0xC0) == 0x80;
    if (len == 1 && (b < 0x20 || b == 0x7F)) {
      hex(b);
    } else if (!whole) {
      hex(b);
      // Only the bad byte is consumed, so the next byte is tried as the start of a character. This
      // also turns a length of 0 into 1, without which the loop would not advance.
      len = 1;
    } else {
      out.append(line, i, len);
    }
    i += len;
    // An escaped byte counts as one character though it writes four, so the quoted part stays
    // within 200 × 4 = 800 bytes.
    ++chars;
  }
  if (i < line.size()) out += "…";
  return out;
}

// One value per thread: the host has to read the reason on the same thread that called the entry
// point.
thread_local std::string t_registrationFailure;

// Every library file this process has loaded, by its file identity, with the descriptor it was
// loaded through. Libraries stay loaded, and the loader knows each by the /proc/self/fd name it
// was opened by (also when it matched a library loaded before under another name), so that
// descriptor stays open and keeps naming that file; loading the same file again reuses it
// instead of opening another descriptor each time.
struct LoadedLibraryFile {
  dev_t dev;
  ino_t ino;
  void* handle;
  int fd;
};

// A function-local static is built on first use, so it is ready even if a library is loaded during
// static initialisation.
std::mutex& LoadedMutex() {
  static std::mutex m;
  return m;
}

// Hold LoadedMutex while using the list. Entries are added but not removed, in step with libraries
// staying loaded.
std::vector<LoadedLibraryFile>& LoadedFiles() {
  static std::vector<LoadedLibraryFile> files;
  return files;
}

}  // namespace

void SetRegistrationFailure(const std::string& why) { t_registrationFailure = why; }
std::string RegistrationFailure() { return t_registrationFailure; }

fs::path UserConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return fs::path(xdg);
  return fs::path(HomeDir()) / ".config";
}

fs::path AddinRecordDir() { return UserConfigDir() / "suanpan" / "addins"; }

// Does not check the ProgID; WriteAddinRecord and RemoveAddinRecord validate it before they build
// a path from it.
fs::path AddinRecordPath(const std::string& progId) {
  return AddinRecordDir() / (progId + kRecordExtension);
}

void WriteAddinRecord(const AddinRecord& r) {
  if (!ValidProgId(r.progId)) throw HostError("加载项的 ProgID“" + r.progId + "”无效。");
  fs::path dir = AddinRecordDir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    throw HostError("无法创建加载项注册目录“" + dir.string() + "”：" + SystemErrorText(ec.value()) +
                    "。");
  std::ostringstream text;
  text << "# suanpan add-in registration\n"
       << "ProgID=" << r.progId << "\n"
       << "FriendlyName=" << OneLine(r.friendlyName) << "\n"
       << "Description=" << OneLine(r.description) << "\n"
       << "LoadBehavior=" << r.loadBehavior << "\n"
       << "Library=" << OneLine(r.library) << "\n";
  std::string data = text.str();

  fs::path target = AddinRecordPath(r.progId);
  // The temporary file sits in the record folder because rename cannot move a file across file
  // systems. Its leading dot makes ListAddinRecords pass over one left behind by a crash.
  std::string tmpl = (dir / ("." + r.progId + ".XXXXXX")).string();
  // mkstemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0)
    throw HostError("无法写入加载项注册记录“" + target.string() + "”：" + ErrnoText() + "。");
  std::string tmp(name.data());
  // Always throws, so code after a call to it does not run. The reason arrives as finished text,
  // made before close and unlink can change errno.
  auto fail = [&](const std::string& why) {
    close(fd);
    unlink(tmp.c_str());
    throw HostError("无法写入加载项注册记录“" + target.string() + "”：" + why + "。");
  };
  // mkstemp creates the file for its owner alone; 0644 lets others read it but not write, as
  // ReadAddinRecord refuses a record that group or others can write.
  fchmod(fd, 0644);
  size_t done = 0;
  // write may take fewer bytes than asked: if 100 of 150 are taken, the next round starts at
  // offset 100 and asks for 50. A call interrupted by a signal is repeated.
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(ErrnoText());
    }
    done += static_cast<size_t>(n);
  }
  // The contents must reach the disk before the rename, or a crash could leave the final name on
  // an incomplete file.
  if (fsync(fd) != 0) fail(ErrnoText());
  if (close(fd) != 0) {
    unlink(tmp.c_str());
    throw HostError("无法写入加载项注册记录“" + target.string() + "”：" + ErrnoText() + "。");
  }
  if (rename(tmp.c_str(), target.c_str()) != 0) {
    // The text is taken first because unlink may overwrite errno.
    std::string why = ErrnoText();
    unlink(tmp.c_str());
    throw HostError("无法写入加载项注册记录“" + target.string() + "”：" + why + "。");
  }
  // Make the rename itself durable.
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  // A failure here is ignored: the new record is already in place under its final name.
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}

// A record that is already gone is a normal result, not an error, so removing twice gives true and
// then false.
bool RemoveAddinRecord(const std::string& progId) {
  if (!ValidProgId(progId)) throw HostError("加载项的 ProgID“" + progId + "”无效。");
  fs::path target = AddinRecordPath(progId);
  if (unlink(target.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  throw HostError("无法删除加载项注册记录“" + target.string() + "”：" + ErrnoText() + "。");
}

std::optional<AddinRecord> ReadAddinRecord(const fs::path& file, std::string* error) {
  auto bad = [&](const std::string& why) -> std::optional<AddinRecord> {
    if (error) *error = "加载项注册记录“" + file.string() + "”无效：" + why;
    return std::nullopt;
  };
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link is refused as not being a regular file.
  if (lstat(file.c_str(), &st) != 0) return bad(ErrnoText() + "。");
  if (!S_ISREG(st.st_mode)) return bad("不是普通文件。");
  if (st.st_uid != geteuid() && st.st_uid != 0) return bad("文件不属于当前用户，权限不安全。");
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return bad("文件可被其他用户修改，权限不安全。");
  std::ifstream in(file);
  if (!in) return bad("无法读取。");
  AddinRecord r;
  // AddinRecord starts with the start-up behaviour as its default, so without this flag a record
  // lacking the line would pass as one to connect at start-up.
  bool loadBehaviorGiven = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // The first "=" separates key and value, so "Library=/a=b.so" yields "/a=b.so". Spaces are
    // kept, unknown keys are ignored, and a repeated key takes its last value.
    auto eq = line.find('=');
    if (eq == std::string::npos) return bad("行“" + QuotedLine(line) + "”缺少“=”。");
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "ProgID") {
      r.progId = value;
    } else if (key == "FriendlyName") {
      r.friendlyName = value;
    } else if (key == "Description") {
      r.description = value;
    } else if (key == "LoadBehavior") {
      // Digits only, within range: a value that wraps to another (4294967299 is not 3) or a
      // sign is refused, never read as something else.
      int v = 0;
      const char* first = value.data();
      const char* last = first + value.size();
      auto [end, ec] = std::from_chars(first, last, v);
      // from_chars stops at the first character it cannot use, so "3x" fails on end != last. It
      // would accept "-1", which the digit test refuses. Too many digits still reach the end and
      // fall to the range test below.
      if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])) || end != last)
        return bad("LoadBehavior 的值“" + QuotedLine(value) + "”不是非负整数。");
      if (ec == std::errc::result_out_of_range)
        return bad("LoadBehavior 的值“" + QuotedLine(value) + "”超出范围。");
      r.loadBehavior = v;
      loadBehaviorGiven = true;
    } else if (key == "Library") {
      r.library = value;
    }
  }
  if (!ValidProgId(r.progId)) return bad("缺少有效的 ProgID。");
  // Ties each record to the path its ProgID leads to, so a copied file under another name cannot
  // register the same add-in twice.
  if (file.filename().string() != r.progId + kRecordExtension) return bad("文件名与 ProgID 不符。");
  if (!loadBehaviorGiven) return bad("缺少 LoadBehavior。");
  if (r.library.empty()) return bad("缺少 Library。");
  return r;
}

std::vector<AddinRecord> ListAddinRecords(std::vector<std::string>* problems) {
  std::vector<AddinRecord> out;
  std::error_code ec;
  fs::path dir = AddinRecordDir();
  // A missing folder means no registrations: the list is empty and no problem is reported.
  if (!fs::is_directory(dir, ec)) return out;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    fs::path p = e.path();
    if (p.extension() == kRecordExtension && p.filename().string()[0] != '.') files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::string error;
    if (auto r = ReadAddinRecord(f, &error)) {
      out.push_back(*r);
    } else if (problems) {
      problems->push_back(error);
    }
  }
  return out;
}

std::optional<std::string> CheckLibraryFile(const std::string& path) {
  if (path.empty() || path[0] != '/') return "“" + path + "”不是绝对路径。";
  struct stat st {};
  // Unlike the record reader this follows symbolic links, so the type, owner and mode tested are
  // those of the target.
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "找不到“" + path + "”：" + ErrnoText() + "。";
    return "无法访问“" + path + "”：" + ErrnoText() + "。";
  }
  if (!S_ISREG(st.st_mode)) return "“" + path + "”不是普通文件。";
  if (st.st_uid != geteuid() && st.st_uid != 0)
    return "“" + path + "”既不属于当前用户，也不属于 root，权限不安全。";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "“" + path + "”可被其他用户修改，权限不安全。";
  return std::nullopt;
}

std::shared_ptr<AddinLibrary> AddinLibrary::Load(const std::string& path) {
  if (auto why = CheckLibraryFile(path)) throw HostError("拒绝加载加载项：" + *why);
  // Check the file that is actually opened, then load it through its descriptor, so that the
  // file cannot be swapped between the check and the load.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw HostError("无法打开加载项“" + path + "”：" + ErrnoText() + "。");
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0) ||
      (st.st_mode & (S_IWGRP | S_IWOTH))) {
    close(fd);
    throw HostError("拒绝加载加载项：“" + path + "”在检查后被更改。");
  }
  void* h = nullptr;
  {
    // Held across the search, dlopen and the insertion, so two threads cannot both load the same
    // file and add it twice.
    std::lock_guard<std::mutex> lock(LoadedMutex());
    // Device and inode identify the file whatever path led to it. The descriptor kept open stops
    // the inode number from being reused, so a match is the same file even after its name was
    // deleted.
    for (const LoadedLibraryFile& f : LoadedFiles())
      if (f.dev == st.st_dev && f.ino == st.st_ino) h = f.handle;
    if (h) {
      close(fd);
    } else {
      // The descriptor stays open while the library is loaded (for the life of the process),
      // so that the library can still find its own file through the name it was loaded by.
      std::string byFd = "/proc/self/fd/" + std::to_string(fd);
      struct stat viaProc {};
      bool procUsable = stat(byFd.c_str(), &viaProc) == 0 && viaProc.st_ino == st.st_ino &&
                        viaProc.st_dev == st.st_dev;
      // Without /proc the checked path itself is loaded.
      h = dlopen(procUsable ? byFd.c_str() : path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!h) {
        const char* e = dlerror();
        std::string why = LibraryLoadErrorText(e ? e : "", procUsable ? byFd : std::string(), path);
        close(fd);
        throw HostError("无法加载加载项“" + path + "”：" + why + "。");
      }
      LoadedFiles().push_back(LoadedLibraryFile{st.st_dev, st.st_ino, h, fd});
    }
  }
  auto lib = std::shared_ptr<AddinLibrary>(new AddinLibrary());
  lib->path_ = path;
  lib->handle_ = h;
  lib->register_ = reinterpret_cast<DllRegisterServerFn>(dlsym(h, "DllRegisterServer"));
  lib->unregister_ = reinterpret_cast<DllUnregisterServerFn>(dlsym(h, "DllUnregisterServer"));
  lib->getClassObject_ = reinterpret_cast<DllGetClassObjectFn>(dlsym(h, "DllGetClassObject"));
  lib->canUnloadNow_ = reinterpret_cast<DllCanUnloadNowFn>(dlsym(h, "DllCanUnloadNow"));
  // The library stays in the list even when an entry point is missing, so another attempt on the
  // same file skips dlopen and fails here again.
  if (!lib->register_ || !lib->unregister_ || !lib->getClassObject_ || !lib->canUnloadNow_)
    throw HostError("“" + path + "”不是加载项：缺少加载项的入口函数。");
  return lib;
}

std::int32_t AddinLibrary::RegisterServer() const { return register_(); }
std::int32_t AddinLibrary::UnregisterServer() const { return unregister_(); }
std::int32_t AddinLibrary::CanUnloadNow() const { return canUnloadNow_(); }

std::unique_ptr<AddinInstance> AddinLibrary::CreateInstance(const std::string& progId) const {
  AddinClassFactory* raw = nullptr;
  std::int32_t hr = getClassObject_(progId.c_str(), &raw);
  // Taken over before the result code is tested, so a class object handed out together with an
  // error code is still deleted.
  std::unique_ptr<AddinClassFactory> factory(raw);
  if (hr != S_OK || !factory) throw HostError("加载项“" + path_ + "”中没有类“" + progId + "”。");
  auto instance = factory->CreateInstance();
  if (!instance) throw HostError("无法创建加载项“" + progId + "”的实例。");
  return instance;
}

std::vector<std::string> AddinManager::ConnectAtStartup(const std::string& fallback,
                                                        const std::string& fallbackProgId) {
  std::vector<std::string> problems;
  std::vector<AddinRecord> records = ListAddinRecords(&problems);
  // A malformed record counts as a record too, so the fallback is not connected when the user's
  // only record is broken or has another load behaviour.
  bool anyRecord = !records.empty() || !problems.empty();
  auto connect = [&](const std::string& library, const std::string& progId) {
    // Caught per add-in, so one that fails to load or connect adds a sentence to the problems and
    // the loop goes on.
    try {
      auto lib = AddinLibrary::Load(library);
      Connect(lib->CreateInstance(progId), lib, progId);
    } catch (...) {
      problems.push_back("加载项“" + progId + "”未能连接：" +
                         FailureText(std::current_exception()));
    }
  };
  for (const AddinRecord& r : records)
    if (r.loadBehavior == kLoadBehaviorStartup) connect(r.library, r.progId);
  if (!anyRecord && !fallback.empty()) connect(fallback, fallbackProgId);
  return problems;
}

void AddinManager::Connect(std::unique_ptr<AddinInstance> instance,
                           std::shared_ptr<AddinLibrary> library, const std::string& progId) {
  // Called before the entry is stored: if it throws, the instance is destroyed, is not listed and
  // gets no OnDisconnection.
  instance->OnConnection(app_, ext_cm_Startup, nullptr, nullptr);
  connected_.push_back(Entry{progId, std::move(library), std::move(instance)});
}

void AddinManager::DisconnectAll() {
  while (!connected_.empty()) {
    // The entry leaves the list before the add-in is called, so a nested DisconnectAll or
    // ConnectedProgIds no longer sees it. A second call finds the list empty and does nothing.
    Entry e = std::move(connected_.back());
    connected_.pop_back();
    try {
      e.instance->OnDisconnection(ext_dm_HostShutdown, nullptr);
    } catch (...) {
      // A failing add-in must not keep the host from closing.
    }
    e.instance.reset();
  }
}

std::vector<std::string> AddinManager::ConnectedProgIds() const {
  std::vector<std::string> out;
  for (const auto& e : connected_) out.push_back(e.progId);
  return out;
}

fs::path ProgramDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path();
  return exe.parent_path();
}

}  // namespace sp
