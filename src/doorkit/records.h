// The two BBS records: the node configuration CONFIG.<node> (10000 bytes) and the
// drop file RODIVO.<node> (1453 bytes). Both are packed little-endian records held
// as raw bytes, so every byte the door does not use goes back to disk as it came.
// Fields are read and written through the table below; a string's length byte
// is believed, but no read goes past the end of its record.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace doorkit {

enum class FieldType { Byte, Boolean, Longint, Double, String };

struct FieldDef {
  const char* name;
  uint16_t offset;
  FieldType type;
  uint8_t maxLen;  // strings: the most characters the field has room for
};

constexpr size_t kNodeConfigSize = 10000;
constexpr size_t kDropFileSize = 1453;
constexpr int kMacroCount = 20;
constexpr uint16_t kMacroBase = 2313;
constexpr uint16_t kMacroStride = 66;

// Raw record with typed access to its fields.
template <size_t N>
struct Record {
  std::array<uint8_t, N> bytes{};

  uint8_t GetByte(const FieldDef& f) const { return bytes[f.offset]; }
  void SetByte(const FieldDef& f, uint8_t v) { bytes[f.offset] = v; }
  bool GetBool(const FieldDef& f) const { return bytes[f.offset] != 0; }
  void SetBool(const FieldDef& f, bool v) { bytes[f.offset] = v ? 1 : 0; }
  // Read at every key (the time checks): one load where the host is little-endian too.
  int32_t GetLong(const FieldDef& f) const {
    uint32_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, &bytes[f.offset], sizeof v);
    } else {
      for (int i = 3; i >= 0; --i) v = (v << 8) | bytes[f.offset + i];
    }
    return static_cast<int32_t>(v);
  }
  void SetLong(const FieldDef& f, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[f.offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  double GetDouble(const FieldDef& f) const;
  void SetDouble(const FieldDef& f, double v);
  // The length byte is believed; the text stops at the end of the record.
  std::string GetString(const FieldDef& f) const {
    size_t n = bytes[f.offset];
    size_t room = N - f.offset - 1;
    if (n > room) n = room;
    return std::string(reinterpret_cast<const char*>(&bytes[f.offset + 1]), n);
  }
  // Cuts the value to the field's room, as storing into a short string does.
  void SetString(const FieldDef& f, std::string_view s) {
    size_t n = s.size() < f.maxLen ? s.size() : f.maxLen;
    bytes[f.offset] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) bytes[f.offset + 1 + i] = static_cast<uint8_t>(s[i]);
  }
};

template <size_t N>
double Record<N>::GetDouble(const FieldDef& f) const {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[f.offset + i];
  double d;
  static_assert(sizeof d == sizeof v);
  __builtin_memcpy(&d, &v, sizeof d);
  return d;
}

template <size_t N>
void Record<N>::SetDouble(const FieldDef& f, double d) {
  uint64_t v;
  __builtin_memcpy(&v, &d, sizeof v);
  for (int i = 0; i < 8; ++i) bytes[f.offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

using NodeConfig = Record<kNodeConfigSize>;
using DropFile = Record<kDropFileSize>;

// --- CONFIG.<node>
namespace cfg {
inline constexpr FieldDef DropFileDir{"DropFileDir", 174, FieldType::String, 255};
inline constexpr FieldDef CaptureDir{"CaptureDir", 723, FieldType::String, 121};
inline constexpr FieldDef ComIrq{"ComIrq", 845, FieldType::Byte, 0};
inline constexpr FieldDef ComVector{"ComVector", 846, FieldType::String, 3};
inline constexpr FieldDef ComBase{"ComBase", 850, FieldType::String, 6};
inline constexpr FieldDef ComPortNumber{"ComPortNumber", 857, FieldType::Byte, 0};
inline constexpr FieldDef StatusFg{"StatusFg", 1546, FieldType::Byte, 0};
inline constexpr FieldDef StatusBg{"StatusBg", 1547, FieldType::Byte, 0};
inline constexpr FieldDef AlertFg{"AlertFg", 1548, FieldType::Byte, 0};
inline constexpr FieldDef LocalMono{"LocalMono", 1553, FieldType::Boolean, 0};
// Macro k (1..20): Shift-F1..F10 are 1..10, Ctrl-F1..F10 are 11..20.
FieldDef Macro(int k);
}  // namespace cfg

// --- RODIVO.<node>
namespace drop {
inline constexpr FieldDef UserName{"UserName", 0, FieldType::String, 30};
inline constexpr FieldDef UserInfo{"UserInfo", 31, FieldType::String, 170};
inline constexpr FieldDef ConfAccess{"ConfAccess", 202, FieldType::String, 11};
inline constexpr FieldDef SecurityLevel{"SecurityLevel", 214, FieldType::Byte, 0};
inline constexpr FieldDef UploadCount{"UploadCount", 227, FieldType::Longint, 0};
inline constexpr FieldDef DownloadCount{"DownloadCount", 231, FieldType::Longint, 0};
inline constexpr FieldDef UploadTotal{"UploadTotal", 235, FieldType::Double, 0};
inline constexpr FieldDef DownloadTotal{"DownloadTotal", 243, FieldType::Double, 0};
inline constexpr FieldDef TimeLeftSecs{"TimeLeftSecs", 368, FieldType::Longint, 0};
inline constexpr FieldDef SysopChatted{"SysopChatted", 737, FieldType::Boolean, 0};
inline constexpr FieldDef CarrierLost{"CarrierLost", 740, FieldType::Boolean, 0};
inline constexpr FieldDef FlagS{"FlagS", 754, FieldType::Boolean, 0};
inline constexpr FieldDef FlagC{"FlagC", 755, FieldType::Boolean, 0};
inline constexpr FieldDef StatusBarOn{"StatusBarOn", 756, FieldType::Boolean, 0};
inline constexpr FieldDef CaptureOn{"CaptureOn", 757, FieldType::Boolean, 0};
inline constexpr FieldDef FlagF{"FlagF", 758, FieldType::Boolean, 0};
inline constexpr FieldDef ChatRequested{"ChatRequested", 760, FieldType::Boolean, 0};
inline constexpr FieldDef EmulationCode{"EmulationCode", 761, FieldType::String, 3};
inline constexpr FieldDef LocalOnly{"LocalOnly", 765, FieldType::Boolean, 0};
inline constexpr FieldDef ConnectBaud{"ConnectBaud", 1114, FieldType::Longint, 0};
}  // namespace drop

// Every field of each record, in offset order (macros as Macros1..Macros20).
std::span<const FieldDef> NodeConfigFields();
std::span<const FieldDef> DropFileFields();

}  // namespace doorkit
