// The emulated PC beneath the door: memory, I/O bus, interrupt flag and vectors,
// clock, video adapter, keyboard buffer, heap and environment.
//
// System code never sees this class; it calls the narrow headers beside it
// (hardware.h, bios.h, console.h, keyboard.h, heap.h, program.h, dosfile.h), which act
// on the current Machine. Each test makes its own Machine, so no test depends on
// another's leftovers. There are no threads: devices change state at interrupt
// points, and an interrupt handler runs to its end with the flag clear.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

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
  // False for a device that never changes of its own accord (no Update, no
  // events): the machine then leaves it out of the updates at interrupt points.
  bool keepsTime = true;
  // True for a device whose Update at an unchanged time does something only when
  // NextEventMicros says it is due, and whose state changes only through its
  // ports, its Update and the host sources' polls. The machine then skips its
  // update at interrupt points where time has not moved and nothing is due.
  bool reportsDue = false;
  // Kept by a device that reports what is due: after each of its port accesses,
  // NextEventMicros() if the access may have brought work due now, else kNever.
  // Work an access schedules for a later time needs no note: the machine
  // updates every device whenever time has moved.
  uint64_t dueAfterAccess = kNever;
};

// The CPU's side of the INTR line: the interrupt controller pair plugs in here.
class InterruptLine {
 public:
  virtual ~InterruptLine() = default;
  // INTR is raised. The controller keeps this current on every change of its
  // state, so an interrupt point looks at a flag instead of asking it.
  bool intr = false;
  virtual uint8_t Acknowledge() = 0;  // INTA: the vector to run
};

// A test's view of the bus: every port access, with the value read or written,
// and every hardware interrupt delivered, in the order they happen.
class BusObserver {
 public:
  virtual ~BusObserver() = default;
  virtual void PortRead(uint16_t port, uint8_t value) = 0;
  virtual void PortWritten(uint16_t port, uint8_t value) = 0;
  virtual void InterruptDelivered(uint8_t vector) = 0;
};

// Something on the host that the idle wait watches with poll(): the sysop's
// terminal, a caller's socket. OnPoll runs with the revents that poll() gave.
class HostSource {
 public:
  virtual ~HostSource() = default;
  virtual int PollFd() const = 0;  // -1: nothing to watch now
  virtual short PollEvents() const { return 0x001; /* POLLIN */ }
  virtual void OnPoll(short revents) = 0;
  // Called before every wait: pending work that needs no descriptor (a redraw).
  virtual void BeforeWait() {}
};

// Emulated time. Ticks derive from it: 1,573,040 ticks a day, restarting at midnight.
class Clock {
 public:
  virtual ~Clock() = default;
  // Emulated microseconds since midnight of the day the clock started; keeps
  // counting past later midnights (the tick count wraps, this does not).
  virtual uint64_t NowMicros() = 0;
  // The idle wait: block until emulated time `deadlineMicros` or until a host
  // source is ready, whichever comes first. A virtual clock simply moves to the
  // deadline.
  virtual void WaitUntil(uint64_t deadlineMicros, std::vector<HostSource*>& sources) = 0;
  virtual bool IsVirtual() const = 0;
};

constexpr uint32_t kTicksPerDay = 0x1800B0;  // 1,573,040
constexpr uint64_t kMicrosPerDay = 86'400'000'000ULL;
// The tick count at emulated time t: the BIOS count since the last midnight.
uint32_t TicksAt(uint64_t micros);
// The first emulated time at which the tick count has moved past the one at t.
uint64_t NextTickMicros(uint64_t micros);
// The time at which `ticks` more ticks have begun after the one at t (t itself for 0).
uint64_t MicrosAfterTicks(uint64_t micros, uint32_t ticks);

// The host clock: local time of day, sped up by `rate` (VORLITH_CLOCK_RATE).
std::unique_ptr<Clock> MakeHostClock(double rate);

// The tests' clock: time moves only when told, or by one tick at each idle wait.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(uint64_t startMicros = 12ULL * 3600 * 1'000'000) : now_(startMicros) {}
  uint64_t NowMicros() override { return now_; }
  void WaitUntil(uint64_t deadlineMicros, std::vector<HostSource*>& sources) override;
  bool IsVirtual() const override { return true; }
  void Advance(uint64_t micros) { now_ += micros; }
  void AdvanceTicks(uint32_t ticks);
  void Set(uint64_t micros) { now_ = micros; }
  // Called at every idle wait before time moves: the test looks, types, checks.
  std::function<void()> onIdle;
  uint64_t idleWaits = 0;
  // An idle wait beyond this many ends the run with a test failure (no test hangs).
  uint64_t idleLimit = 50'000'000;

 private:
  uint64_t now_;
};

enum class VideoAdapter { Vga, Mcga, Ega, EgaMono, Cga, Mono };

struct MachineConfig {
  VideoAdapter adapter = VideoAdapter::Vga;
  int rows = 25;                     // 25, 43 or 50
  uint32_t heapBytes = 600000;       // free heap at start
  double clockRate = 1.0;            // emulated seconds per real second
  uint8_t modelByte = 0xFC;          // F000:FFFE
  bool sysConfigSupported = true;    // interrupt 15h function C0h answers
  uint8_t sysConfigModel = 0xFC;     // offset 2 of the configuration table
  uint8_t sysConfigSubmodel = 0x01;  // offset 3
  std::vector<std::string> args;     // command-line arguments, without the program name
  std::map<std::string, std::string> env;  // the door's environment
  std::string currentDir;            // "" = the process's current directory
};

// Registers of a software interrupt (the BIOS services).
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, es = 0, di = 0, si = 0;
  bool carry = false;
  uint8_t al() const { return ax & 0xFF; }
  uint8_t ah() const { return ax >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
};

using InterruptHandler = void (*)();

class Machine {
 public:
  explicit Machine(MachineConfig config, std::unique_ptr<Clock> clock);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const MachineConfig& config() const { return config_; }
  MachineConfig& config() { return config_; }
  Clock& clock() { return *clock_; }

  // --- Memory: the first megabyte, real-mode addresses.
  uint8_t Peek(uint16_t seg, uint16_t off) const;
  void Poke(uint16_t seg, uint16_t off, uint8_t value);
  uint8_t* Linear(uint32_t address);  // for video memory and ROM tables
  uint64_t videoWrites = 0;           // grows on every store into B000h..BFFFFh

  // --- I/O bus. A port no device answers reads FFh.
  void MapPorts(uint16_t first, uint16_t last, IoDevice* device);
  void UnmapPorts(uint16_t first, uint16_t last);
  // Interrupt point first. Inline: the serial driver makes several of these a byte.
  uint8_t In(uint16_t port) {
    InterruptPoint();
    IoDevice* d = DeviceAt(port);
    const uint8_t v = d ? d->In(port) : 0xFF;
    if (d) NoteAccess(d);
    if (observer_) [[unlikely]] observer_->PortRead(port, v);
    return v;
  }
  void Out(uint16_t port, uint8_t value) {
    InterruptPoint();
    if (observer_) [[unlikely]] observer_->PortWritten(port, value);
    if (IoDevice* d = DeviceAt(port)) {
      d->Out(port, value);
      NoteAccess(d);
    }
  }
  void AddDevice(std::unique_ptr<IoDevice> device);  // owned; also updated in time
  void SetBusObserver(BusObserver* observer) { observer_ = observer; }  // nullptr: none
  void AddTimedDevice(IoDevice* device);              // not owned; updated in time

  // --- CPU interrupt flag, vectors and the INTR line.
  bool interruptFlag = true;
  void SetInterruptLine(InterruptLine* line) { line_ = line != nullptr ? line : &noController_; }
  InterruptHandler GetVector(uint8_t n) const { return vectors_[n]; }
  void SetVector(uint8_t n, InterruptHandler h) { vectors_[n] = h; }
  // Updates devices to now and runs every pending hardware interrupt if the flag
  // is set: the handler runs with the flag clear, and the flag is set again after it.
  void InterruptPoint() {
    // Between clock reads, at an unchanged time with nothing due, the device
    // updates would do nothing: only the interrupt line is looked at.
    if (quietPoints_ != 0) {
      --quietPoints_;
      ++pointsSinceClockRead_;
    } else {
      UpdateDevices(false);
    }
    if (line_->intr && interruptFlag && !inInterrupt) RunInterrupts();
  }
  uint64_t interruptsDelivered = 0;
  bool inInterrupt = false;

  // --- Time.
  uint64_t NowMicros() { return clock_->NowMicros(); }
  uint32_t TickCount();  // interrupt point; idles when polled without change
  // The idle wait: until the next tick, the next device event or host input.
  void Idle();
  // The idle wait of a key poll: as Idle, but when the program has said that
  // nothing of its own falls due for some ticks (IdleHint), the wait may last
  // that long, so a door waiting for a key wakes about once a second.
  void IdleForKey();
  // The program's word that, input aside, it has nothing to do for `ticks`
  // ticks. Taken by the next IdleForKey only.
  void IdleHint(uint32_t ticks);
  void AddHostSource(HostSource* s);
  void RemoveHostSource(HostSource* s);
  // Looks at the host sources without waiting (a key poll between idle waits).
  void PollHostNow();

  // --- Video (the BIOS state; memory is at B000h and B800h).
  uint8_t videoMode = 3;
  uint8_t cursorStart = 6, cursorEnd = 7;  // BIOS cursor shape
  uint8_t cursorRow = 0, cursorCol = 0;    // BIOS cursor position, page 0, from 0
  uint16_t VideoSegment() const { return videoMode == 7 ? 0xB000 : 0xB800; }
  uint64_t bells = 0;
  uint64_t statusPortReads = 0;  // reads of the CGA status port 3DAh

  // --- Keyboard buffer of (character, scan code) pairs.
  void PushKey(uint8_t ch, uint8_t scan = 0);
  void PushExtendedKey(uint8_t scan) { PushKey(0, scan); }
  void PushText(const std::string& text);
  bool KeyWaiting() const { return !keys_.empty() || pendingScan_ >= 0; }
  uint32_t keyPollsSinceHostLook = 0;  // KeyWaitingNow looks at the host every 16th call
  uint8_t ReadKeyByte();  // the character; an extended key reads 0, then its scan code

  // --- Heap.
  uint32_t heapFree;

  // --- Program frame state (program.h).
  int exitCode = 0;
  bool breakRequested = false;  // Ctrl-Break from the host; taken at the next key poll

  // --- Lines the door prints at a fatal end also go here (standard error when headless).
  std::function<void(const std::string&)> fatalLineSink;

 private:
  MachineConfig config_;
  std::unique_ptr<Clock> clock_;
  struct FreeMemory {
    void operator()(uint8_t* p) const;
  };
  // calloc'd: pages the program never touches cost no memory.
  std::unique_ptr<uint8_t[], FreeMemory> memory_;
  // Ports below 400h (the PC's own) by direct lookup, the few above by range.
  static constexpr uint32_t kDirectPorts = 0x400;
  std::array<IoDevice*, kDirectPorts> lowPorts_{};
  struct PortRange {
    uint16_t first, last;
    IoDevice* device;
  };
  std::vector<PortRange> highPorts_;
  IoDevice* DeviceAt(uint16_t port) const {
    return port < kDirectPorts ? lowPorts_[port] : HighDeviceAt(port);
  }
  IoDevice* HighDeviceAt(uint16_t port) const;
  std::vector<std::unique_ptr<IoDevice>> owned_;
  std::vector<IoDevice*> timed_;
  std::array<InterruptHandler, 256> vectors_{};
  BusObserver* observer_ = nullptr;
  // No controller wired: a line that is never raised, so points need not ask.
  struct NoController : InterruptLine {
    uint8_t Acknowledge() override { return 0; }
  } noController_;
  InterruptLine* line_ = &noController_;
  std::vector<HostSource*> sources_;
  struct Key { uint8_t ch, scan; };
  std::vector<Key> keys_;
  size_t keyHead_ = 0;
  int pendingScan_ = -1;
  uint32_t lastTick_ = 0;
  uint64_t sameTickReads_ = 0;
  uint64_t deliveredAtLastTickRead_ = 0;
  void UpdateDevices(bool freshTime);
  // An access that brought work due ends the quiet points at once.
  void NoteAccess(IoDevice* d) {
    if (d->dueAfterAccess < nextDue_) {
      nextDue_ = d->dueAfterAccess;
      if (nextDue_ <= deviceNow_) quietPoints_ = 0;
    }
  }
  bool virtualClock_ = false;
  // The time of the last full device update, and the earliest event any device
  // reported since; at the same time and before that, an update would do nothing.
  uint64_t updatedAt_ = IoDevice::kNever;
  uint64_t nextDue_ = 0;
  bool allReportDue_ = true;  // every device that keeps time reports what is due
  std::vector<IoDevice*> updated_;  // the devices that keep time, owned or not
  void InterruptPoint(bool freshTime);
  void RunInterrupts();  // every pending hardware interrupt, the flag being set
  void WaitForEvent(uint64_t latest);  // the idle wait, ending at `latest` at the latest
  bool skippedLastWait_ = false;
  uint64_t deviceNow_ = 0;
  uint64_t idleHintUntil_ = 0;  // 0: no hint
  uint32_t pointsSinceClockRead_ = 0;
  // A few microseconds of port accesses at most: far below any line timing.
  static constexpr uint32_t kPointsPerClockRead = 128;
  // Interrupt points left before the next clock read during which time stands
  // and nothing is due, so the devices need no update (host clock only).
  uint32_t quietPoints_ = 0;
  friend class MachineTestAccess;
};

namespace detail {
extern Machine* currentMachine;
[[noreturn]] void NoCurrentMachine();
}  // namespace detail

// The current machine that the narrow platform headers act on.
inline Machine& TheMachine() {
  if (detail::currentMachine == nullptr) [[unlikely]] detail::NoCurrentMachine();
  return *detail::currentMachine;
}
inline bool HaveMachine() { return detail::currentMachine != nullptr; }

// Makes `m` the current machine for its lifetime (tests, the program runner).
class MachineScope {
 public:
  explicit MachineScope(Machine& m);
  ~MachineScope();
  MachineScope(const MachineScope&) = delete;
  MachineScope& operator=(const MachineScope&) = delete;

 private:
  Machine* previous_;
};

// Reads the VORLITH_* settings from `env` into a config; on a bad value returns
// false and sets `error` to a one-line message naming the variable.
bool ConfigFromEnvironment(const std::map<std::string, std::string>& env, MachineConfig& config,
                           std::string& error);

// A setting's value as it may stand inside a one-line message: a control
// character (the CR of a setting written on DOS, a newline) shows as '?', so it
// cannot split or garble the line.
std::string PrintableSettingValue(const std::string& value);

}  // namespace platform
