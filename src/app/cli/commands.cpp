#include "app/cli/commands.h"

#include <ostream>

#include "host/addins.h"

namespace sp::cli {

namespace {

std::shared_ptr<AddinLibrary> LoadBesideProgram(std::ostream& err) {
  std::string path = (ProgramDir() / kAddinLibraryName).string();
  try {
    return AddinLibrary::Load(path);
  } catch (const std::exception& e) {
    err << "suanpan: " << e.what() << '\n';
    return nullptr;
  }
}

}  // namespace

int RegisterAddin(std::ostream& out, std::ostream& err) {
  auto lib = LoadBesideProgram(err);
  if (!lib) return 1;
  if (lib->RegisterServer() != S_OK) {
    err << "suanpan: 无法写入加载项注册记录“" << AddinRecordPath(kAddinProgId).string() << "”。\n";
    return 1;
  }
  out << "已注册加载项 " << kAddinProgId << "（" << lib->Path() << "），记录："
      << AddinRecordPath(kAddinProgId).string() << '\n';
  return 0;
}

int UnregisterAddin(std::ostream& out, std::ostream& err) {
  bool existed = std::filesystem::exists(AddinRecordPath(kAddinProgId));
  auto lib = LoadBesideProgram(err);
  if (!lib) return 1;
  if (lib->UnregisterServer() != S_OK) {
    err << "suanpan: 无法删除加载项注册记录“" << AddinRecordPath(kAddinProgId).string() << "”。\n";
    return 1;
  }
  out << (existed ? "已删除加载项注册 " : "加载项未注册，无需删除：") << kAddinProgId << '\n';
  return 0;
}

}  // namespace sp::cli
