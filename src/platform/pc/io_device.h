// A device on the emulated I/O bus and the flags that tell the machine when it
// needs an update.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

class Machine;

class IoDevice;

// The register code one port reaches: a device gives each of its ports its own,
// so an access goes straight into that register's code (no search, no switch on
// the register, no virtual call). The port number is passed on for devices that
// answer through In and Out.
using PortReader = uint8_t (*)(IoDevice* device, uint16_t port);
using PortWriter = void (*)(IoDevice* device, uint16_t port, uint8_t value);
struct PortRegister {
  PortReader read;
  PortWriter write;
  IoDevice* device;
};

// A port nobody answers: reads FFh, the bus floating high, and ignores writes.
extern const PortRegister kFloatingBus;

// A device on the I/O bus. It answers the port numbers it was mapped at.
class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  // Brings the device up to the emulated time `nowMicros` (line input arrived,
  // a paced byte finished). Called at every interrupt point.
  virtual void Update(uint64_t nowMicros) { (void)nowMicros; }
  // The emulated time of the device's next change of its own accord, or
  // kNever. An idle wait ends no later than that.
  virtual uint64_t NextEventMicros() const { return kNever; }
  static constexpr uint64_t kNever = UINT64_MAX;
  // When what the device still holds for the outside world (a UART's
  // transmitter) will have left it; 0 when it holds nothing.
  virtual uint64_t HeldOutputDoneMicros() const { return 0; }
  // False for a device that never changes of its own accord (no Update, no
  // events): the machine then leaves it out of the updates at interrupt points.
  bool keepsTime = true;
  // True for a device whose Update at an unchanged time does something only when
  // NextEventMicros says it is due, and whose state changes only through its
  // ports, its Update and the host sources' polls. The machine then skips its
  // update at interrupt points where time has not moved and nothing is due.
  bool reportsDue = false;
  // The register code of `port`, at `offset` in the range the device was
  // mapped at. The bus keeps the pointer while the device is mapped: a device
  // whose registers change meaning changes what it points at. By default every
  // port reaches In and Out.
  virtual const PortRegister* RegisterAt(uint16_t port, uint16_t offset);

 protected:
  Machine* bus() const { return bus_; }
  // Called by a device that reports what is due, in a port access that may
  // have brought work due now: `micros` is its NextEventMicros(). Work an access
  // schedules for a later time needs no note: the machine updates every device
  // whenever time has moved.
  void NoteWorkDue(uint64_t micros);

 private:
  friend class Machine;
  Machine* bus_ = nullptr;  // the machine whose ports it answers
  PortRegister inOut_{};   // the default register of every port: In and Out
};

// The ports below 400h (the PC's own), each with its register code, and the
// CPU's interrupt flag. While `quickBelow` is 400h, an access below it is no
// interrupt point and goes straight into its register; at 0 every access goes
// the machine's busy way.
struct DirectPorts {
  static constexpr uint32_t kCount = 0x400;
  DirectPorts() { registers.fill(&kFloatingBus); }
  uint32_t quickBelow = 0;
  uint32_t quickWhileFlagClear = 0;  // what quickBelow is while the flag is clear
  bool interruptFlag = true;
  void SetInterruptFlag(bool on) {
    interruptFlag = on;
    quickBelow = on ? 0 : quickWhileFlagClear;
  }
  std::array<const PortRegister*, kCount> registers;  // never null
};

}  // namespace platform
