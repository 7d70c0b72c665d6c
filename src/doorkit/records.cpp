// The field tables of the two BBS records, in offset order.
#include "doorkit/records.h"

#include <algorithm>
#include <array>
#include <string>

namespace doorkit {

namespace {

// Field names must outlive every FieldDef handed out, so they live here.
const std::array<std::string, kMacroCount>& MacroNames() {
  static const std::array<std::string, kMacroCount> names = [] {
    std::array<std::string, kMacroCount> n;
    for (int k = 1; k <= kMacroCount; ++k) n[k - 1] = "Macros" + std::to_string(k);
    return n;
  }();
  return names;
}

std::array<FieldDef, 10 + kMacroCount> MakeNodeConfigFields() {
  std::array<FieldDef, 10 + kMacroCount> t{{
      cfg::DropFileDir, cfg::CaptureDir, cfg::ComIrq, cfg::ComVector, cfg::ComBase,
      cfg::ComPortNumber, cfg::StatusFg, cfg::StatusBg, cfg::AlertFg, cfg::LocalMono,
  }};
  for (int k = 1; k <= kMacroCount; ++k) t[9 + k] = cfg::Macro(k);
  return t;
}

constexpr std::array<FieldDef, 20> kDropFileFields{{
    drop::UserName, drop::UserInfo, drop::ConfAccess, drop::SecurityLevel,
    drop::UploadCount, drop::DownloadCount, drop::UploadTotal, drop::DownloadTotal,
    drop::TimeLeftSecs, drop::SysopChatted, drop::CarrierLost, drop::FlagS,
    drop::FlagC, drop::StatusBarOn, drop::CaptureOn, drop::FlagF,
    drop::ChatRequested, drop::EmulationCode, drop::LocalOnly, drop::ConnectBaud,
}};

}  // namespace

namespace cfg {

FieldDef Macro(int k) {
  // The hot keys only ever ask for 1..20; anything else is held to that range
  // so no caller can reach outside the macro area of the record.
  k = std::clamp(k, 1, kMacroCount);
  return FieldDef{MacroNames()[k - 1].c_str(),
                  static_cast<uint16_t>(kMacroBase + kMacroStride * (k - 1)), FieldType::String,
                  65};
}

}  // namespace cfg

std::span<const FieldDef> NodeConfigFields() {
  static const auto fields = MakeNodeConfigFields();
  return fields;
}

std::span<const FieldDef> DropFileFields() { return kDropFileFields; }

}  // namespace doorkit
