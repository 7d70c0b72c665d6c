// A device on the emulated I/O bus and the flags that tell the machine when it
// needs an update.
#pragma once

#include <cstdint>

namespace platform {

class Machine;

// The devices the bus knows by type, so an access reaches their register code
// without a virtual call; any other device is called through In and Out.
enum class BusKind : uint8_t { kNone, kOther, kComPort, kPicPair };  // kNone: no device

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
  // Set by a device of a type the bus dispatches to directly.
  BusKind busKind = BusKind::kOther;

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
};

// What answers one port: the device, its type and the port's offset in the
// range it was mapped at (a register number).
struct PortSlot {
  IoDevice* device = nullptr;
  BusKind kind = BusKind::kNone;
  uint8_t reg = 0;
};

}  // namespace platform
