#pragma once
// Add-ins: the contract between a host and an add-in library, the per-user registration
// records, and the start-up loader that connects every add-in registered with load behaviour 3.
//
// An add-in library exports four C entry points (see the Dll*Fn types). A host asks the
// library's class object for an instance and raises OnConnection / OnDisconnection on it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sp {

class Application;

// Result codes of the entry points.
constexpr std::int32_t S_OK = 0;
constexpr std::int32_t S_FALSE = 1;
constexpr std::int32_t E_FAIL = static_cast<std::int32_t>(0x80004005u);
constexpr std::int32_t CLASS_E_CLASSNOTAVAILABLE = static_cast<std::int32_t>(0x80040111u);
constexpr std::int32_t SELFREG_E_CLASS = static_cast<std::int32_t>(0x80040201u);

// Connect modes and remove modes passed with the connection events.
constexpr int ext_cm_Startup = 1;
constexpr int ext_dm_HostShutdown = 0;

// What a host sees of a connected add-in.
class AddinInstance {
 public:
  virtual ~AddinInstance() = default;
  virtual void OnConnection(Application& app, int connectMode, void* addInInst, void* custom) = 0;
  virtual void OnDisconnection(int removeMode, void* custom) = 0;
};

// The class object of an add-in library: creates instances of its add-in class.
class AddinClassFactory {
 public:
  virtual ~AddinClassFactory() = default;
  virtual std::unique_ptr<AddinInstance> CreateInstance() = 0;
};

// The four exported entry points.
using DllRegisterServerFn = std::int32_t (*)();
using DllUnregisterServerFn = std::int32_t (*)();
// Sets *factory to the class object of `progId`; the caller owns it (delete it when done).
using DllGetClassObjectFn = std::int32_t (*)(const char* progId, AddinClassFactory** factory);
// S_OK when no instance or class object of the library is alive any more, S_FALSE otherwise.
using DllCanUnloadNowFn = std::int32_t (*)();

constexpr int kLoadBehaviorStartup = 3;  // connected, loaded at host start-up

// One per-user registration record.
struct AddinRecord {
  std::string progId;
  std::string friendlyName;
  std::string description;
  int loadBehavior = kLoadBehaviorStartup;
  std::string library;  // absolute path of the add-in library
};

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, otherwise
// ~/.config.
std::filesystem::path UserConfigDir();
// Where the records are kept: <config>/suanpan/addins/<ProgID>.addin.
std::filesystem::path AddinRecordDir();
std::filesystem::path AddinRecordPath(const std::string& progId);

// Writes a record atomically (temporary file beside it, flushed, then renamed over it).
// Raises HostError with the reason when it cannot.
void WriteAddinRecord(const AddinRecord& record);
// Removes the record; false when there was none. Raises HostError when it cannot.
bool RemoveAddinRecord(const std::string& progId);
// Reads one record file; nullopt with `error` set when it is malformed.
std::optional<AddinRecord> ReadAddinRecord(const std::filesystem::path& file, std::string* error);
// Every record of the user, in ProgID order. Malformed files are reported in `problems`.
std::vector<AddinRecord> ListAddinRecords(std::vector<std::string>* problems);

// Why the last registration or unregistration through a library's entry points failed, in
// Chinese; empty when it did not fail. The entry points set it, the host that called them reads
// it (both reach this one host library).
void SetRegistrationFailure(const std::string& why);
std::string RegistrationFailure();

// Checks that a library may be loaded: an absolute path to an existing regular file, not
// writable by group or others, owned by the user or by root. Returns the reason when it may
// not, nullopt when it may.
std::optional<std::string> CheckLibraryFile(const std::string& path);

// A loaded add-in library (never unloaded while the process runs: windows and handlers created
// by the add-in may outlive its connection). Loading a file already loaded reuses it.
class AddinLibrary {
 public:
  // Loads the library after CheckLibraryFile; raises HostError with the reason on failure.
  static std::shared_ptr<AddinLibrary> Load(const std::string& path);
  const std::string& Path() const { return path_; }
  std::int32_t RegisterServer() const;
  std::int32_t UnregisterServer() const;
  std::int32_t CanUnloadNow() const;
  // A new instance of the class `progId`; raises HostError when the library has none.
  std::unique_ptr<AddinInstance> CreateInstance(const std::string& progId) const;

 private:
  std::string path_;
  void* handle_ = nullptr;
  DllRegisterServerFn register_ = nullptr;
  DllUnregisterServerFn unregister_ = nullptr;
  DllGetClassObjectFn getClassObject_ = nullptr;
  DllCanUnloadNowFn canUnloadNow_ = nullptr;
};

// The add-ins a host has connected. Start-up connects every add-in registered with load
// behaviour 3; when the user has no registration record at all, the library `fallback` (the
// one installed beside the program) is connected instead. Close disconnects them in reverse
// order, each failure ignored.
class AddinManager {
 public:
  explicit AddinManager(Application& app) : app_(app) {}
  ~AddinManager() { DisconnectAll(); }
  AddinManager(const AddinManager&) = delete;
  AddinManager& operator=(const AddinManager&) = delete;

  // Returns the problems met (a library refused or failing), one clear sentence each; the
  // add-ins that could be connected stay connected.
  std::vector<std::string> ConnectAtStartup(const std::string& fallback,
                                            const std::string& fallbackProgId);
  // Connects one instance; a failure of its OnConnection raises.
  void Connect(std::unique_ptr<AddinInstance> instance, std::shared_ptr<AddinLibrary> library,
               const std::string& progId);
  void DisconnectAll();
  std::vector<std::string> ConnectedProgIds() const;

 private:
  struct Entry {
    std::string progId;
    std::shared_ptr<AddinLibrary> library;
    std::unique_ptr<AddinInstance> instance;
  };
  Application& app_;
  std::vector<Entry> connected_;
};

// The folder of the running program (from /proc/self/exe).
std::filesystem::path ProgramDir();

}  // namespace sp
