// The add-in library's four entry points: registration, unregistration, the class object and
// the can-unload query.

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <exception>

#include "host/addins.h"
#include "host/window_system.h"
#include "shell/connect.h"

namespace {

std::atomic<int> liveObjects{0};

// A connected instance of Connect, counted while it lives.
class CountedConnect : public sp::shell::Connect {
 public:
  CountedConnect() { ++liveObjects; }
  ~CountedConnect() override { --liveObjects; }
};

class ConnectFactory : public sp::AddinClassFactory {
 public:
  ConnectFactory() { ++liveObjects; }
  ~ConnectFactory() override { --liveObjects; }
  std::unique_ptr<sp::AddinInstance> CreateInstance() override {
    return std::make_unique<CountedConnect>();
  }
};

// The absolute path of this library.
std::string OwnPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&OwnPath), &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return {};
  return resolved;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t DllRegisterServer() {
  sp::SetRegistrationFailure("");
  try {
    sp::AddinRecord r;
    r.progId = sp::shell::kProgId;
    r.friendlyName = sp::shell::kFriendlyName;
    r.description = sp::shell::kDescription;
    r.loadBehavior = sp::kLoadBehaviorStartup;
    r.library = OwnPath();
    if (r.library.empty()) {
      sp::SetRegistrationFailure("找不到加载项库自身的文件路径。");
      return sp::SELFREG_E_CLASS;
    }
    sp::WriteAddinRecord(r);
    return sp::S_OK;
  } catch (...) {
    sp::SetRegistrationFailure(sp::FailureText(std::current_exception()));
    return sp::SELFREG_E_CLASS;
  }
}

__attribute__((visibility("default"))) std::int32_t DllUnregisterServer() {
  sp::SetRegistrationFailure("");
  try {
    sp::RemoveAddinRecord(sp::shell::kProgId);
    return sp::S_OK;
  } catch (...) {
    sp::SetRegistrationFailure(sp::FailureText(std::current_exception()));
    return sp::SELFREG_E_CLASS;
  }
}

__attribute__((visibility("default"))) std::int32_t DllGetClassObject(
    const char* progId, sp::AddinClassFactory** factory) {
  if (!factory) return sp::E_FAIL;
  *factory = nullptr;
  if (!progId || std::strcmp(progId, sp::shell::kProgId) != 0) return sp::CLASS_E_CLASSNOTAVAILABLE;
  try {
    *factory = new ConnectFactory();
    return sp::S_OK;
  } catch (...) {
    return sp::E_FAIL;
  }
}

__attribute__((visibility("default"))) std::int32_t DllCanUnloadNow() {
  return liveObjects.load() == 0 ? sp::S_OK : sp::S_FALSE;
}

}  // extern "C"
