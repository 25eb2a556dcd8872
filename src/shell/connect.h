#pragma once
// Connect: the add-in class Pellimar_test.Connect that the host creates and connects.

#include "host/addins.h"
#include "shell/shell_state.h"

namespace sp::shell {

constexpr const char* kProgId = "Pellimar_test.Connect";
constexpr const char* kFriendlyName = "∑财务工具";
constexpr const char* kDescription =
    "财务工具加载项：工资条、个人所得税计算、兑换零钱、数据核对与筛选、多条件查询与分类汇总。";

class Connect : public AddinInstance {
 public:
  Connect();
  ~Connect() override;

  void AddinInstance_OnConnection(Application& application, int connectMode, void* addInInst,
                                  void* custom);
  void AddinInstance_OnDisconnection(int removeMode, void* custom);

  void OnConnection(Application& app, int connectMode, void* addInInst, void* custom) override {
    AddinInstance_OnConnection(app, connectMode, addInInst, custom);
  }
  void OnDisconnection(int removeMode, void* custom) override {
    AddinInstance_OnDisconnection(removeMode, custom);
  }

  AddinState& State() { return state_; }

 private:
  AddinState state_;
};

}  // namespace sp::shell
