// suanpan: register or unregister the add-in, or run a script in a headless host.

#include <CLI/CLI.hpp>
#include <iostream>

#include "app/cli/commands.h"

int main(int argc, char** argv) {
  CLI::App cli{"suanpan：带“∑财务工具”加载项的电子表格程序（命令行）"};
  cli.require_subcommand(1);

  auto* reg = cli.add_subcommand("register", "为当前用户注册加载项（启动时加载）");
  auto* unreg = cli.add_subcommand("unregister", "删除当前用户的加载项注册");
  auto* script = cli.add_subcommand("script", "在无界面的宿主中运行脚本");
  std::string file;
  script->add_option("FILE", file, "脚本文件")->required();

  CLI11_PARSE(cli, argc, argv);

  if (*reg) return sp::cli::RegisterAddin(std::cout, std::cerr);
  if (*unreg) return sp::cli::UnregisterAddin(std::cout, std::cerr);
  return sp::cli::RunScriptFile(file, std::cout, std::cerr);
}
