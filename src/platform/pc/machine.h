// The emulated PC beneath the door: memory, I/O bus, interrupt flag and vectors
// and time, with the parts the services keep on it (video state, keyboard
// buffer, heap count, program frame), each in a header of its own.
//
// System code never sees this class; it calls the narrow services of platform/
// (hardware, bios, console, keyboard, heap, program, dosfile), which act on the
// current Machine. Each test makes its own Machine, so no test depends on
// another's leftovers. There are no threads: devices change state at interrupt
// points, and an interrupt handler runs to its end with the flag clear.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/bus_observer.h"
#include "platform/pc/clock.h"
#include "platform/pc/host_source.h"
#include "platform/pc/heap_arena.h"
#include "platform/pc/interrupt_line.h"
#include "platform/pc/io_device.h"
#include "platform/pc/keyboard_buffer.h"
#include "platform/pc/machine_config.h"
#include "platform/pc/program_frame.h"
#include "platform/pc/video_state.h"
#include "platform/hw/registers.h"

namespace platform {

class PicPair;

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
  // An access with its interrupt point first, as the port services (hardware.h)
  // make it: see DirectPorts for the quick way most accesses take.
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  // The way of every access that is an interrupt point, or above 400h. Kept
  // out of line: inlined, their calls would cost every quick access its registers.
  [[gnu::noinline]] uint8_t BusyIn(uint16_t port);
  [[gnu::noinline]] void BusyOut(uint16_t port, uint8_t value);
  void AddDevice(std::unique_ptr<IoDevice> device);  // owned; also updated in time
  void SetBusObserver(BusObserver* observer) {  // nullptr: none
    observer_ = observer;
    SyncDirectPics();
    EndQuiet();  // an observer sees every access: none is quiet
    SyncQuickAccess();
  }
  void AddTimedDevice(IoDevice* device);              // not owned; updated in time
  DirectPorts& directPorts() { return ports_; }

  // --- CPU interrupt flag, vectors and the INTR line.
  bool InterruptFlag() const { return ports_.interruptFlag; }
  // Sets or clears the flag without an interrupt point (the services make the point).
  void SetInterruptFlag(bool on) {
    ports_.SetInterruptFlag(on);
  }
  void SetInterruptLine(InterruptLine* line);
  InterruptLine& interruptLine() const { return *line_; }
  // nullptr: no handler (the CPU's entry there is a bare IRET).
  InterruptHandler GetVector(uint8_t n) const {
    return vectors_[n] == BareIret ? nullptr : vectors_[n];
  }
  void SetVector(uint8_t n, InterruptHandler h) { vectors_[n] = h != nullptr ? h : BareIret; }
  // Updates devices to now and runs every pending hardware interrupt if the flag
  // is set: the handler runs with the flag clear, and the flag is set again after it.
  void InterruptPoint() {
    // Between clock reads, at an unchanged time with nothing due, the device
    // updates would do nothing: only the interrupt line is looked at.
    if (quietPoints_ != 0) [[likely]] {
      --quietPoints_;
      if (ports_.interruptFlag && line_->intr) RunInterruptsOutsideHandler();
      return;
    }
    BusyInterruptPoint();
  }
  uint64_t interruptsDelivered = 0;
  bool inInterrupt = false;

  // --- Time.
  uint64_t NowMicros() { return clock_->NowMicros(); }
  uint32_t TickCount();  // interrupt point; idles when polled without change
  // The idle wait: until the next tick, the next device event or host input.
  void Idle();
  // As Idle, but for at most `micros` (a retry that should not wait a whole tick).
  void IdleAtMost(uint64_t micros);
  // The idle wait of a key poll: as Idle, but when the program has said that
  // nothing of its own falls due for some ticks (IdleHint), the wait may last
  // that long, so a door waiting for a key wakes about once a second.
  void IdleForKey();
  // The program's word that, input aside, it has nothing to do for `ticks`
  // ticks. Taken by the next IdleForKey only.
  void IdleHint(uint32_t ticks);
  // The same, counted from the tick count `tick` the program read: from the
  // reading that gave it when it is the last tick read, with no clock read.
  void IdleHint(uint32_t tick, uint32_t ticks);
  // After the program: time runs on until the devices have sent what they hold
  // (a UART's last bytes at its line rate), for at most `limitMicros`.
  void FinishHeldOutput(uint64_t limitMicros);
  void AddHostSource(HostSource* s);
  void RemoveHostSource(HostSource* s);
  // Looks at the host sources without waiting (a key poll between idle waits).
  void PollHostNow();

  // --- Video (video_state.h; text memory is at B000h and B800h).
  VideoState video;

  // --- The keyboard buffer (keyboard_buffer.h), read by the keyboard service.
  KeyboardBuffer keyboard;

  // --- The heap's count (heap_arena.h) and the program's frame (program_frame.h).
  HeapArena heap;
  ProgramFrame program;
  // Which machine of the process this is, from 1: unlike its address, never
  // that of an earlier machine (a later one may come to lie where it was).
  const uint64_t serial;

 private:
  MachineConfig config_;
  std::unique_ptr<Clock> clock_;
  struct FreeMemory {
    void operator()(uint8_t* p) const;
  };
  // calloc'd: pages the program never touches cost no memory.
  std::unique_ptr<uint8_t[], FreeMemory> memory_;
  // Ports below 400h (the PC's own) by direct lookup, the few above by range.
  static constexpr uint32_t kDirectPorts = DirectPorts::kCount;
  DirectPorts ports_;
  // With the flag clear no access is an interrupt point: on the host clock and
  // with no observer, accesses below 400h then take the quick way. The virtual
  // clock and an observer make every access a point (the tests' exact model).
  bool EveryAccessIsAPoint() const { return virtualClock_ || observer_ != nullptr; }
  void SyncQuickAccess() {
    ports_.quickWhileFlagClear = EveryAccessIsAPoint() ? 0 : kDirectPorts;
    ports_.SetInterruptFlag(ports_.interruptFlag);
  }
  struct PortRange {
    uint16_t first, last;
    IoDevice* device;
    uint16_t mappedFirst;  // the first port of the mapping it is part of
  };
  std::vector<PortRange> highPorts_;
  const PortRegister& RegisterOf(uint16_t port);
  uint8_t ReadAt(uint16_t port);
  void WriteAt(uint16_t port, uint8_t value);
  std::vector<std::unique_ptr<IoDevice>> owned_;
  std::vector<IoDevice*> timed_;
  // Never null: a vector with no handler holds BareIret, so an entry needs no test.
  static void BareIret() {}
  std::array<InterruptHandler, 256> vectors_;
  BusObserver* observer_ = nullptr;
  // No controller wired: a line that is never raised, so points need not ask.
  struct NoController : InterruptLine {
    uint8_t Acknowledge() override { return 0; }
  } noController_;
  InterruptLine* line_ = &noController_;
  PicPair* pics_ = nullptr;  // line_ when it is the PC's controller pair: acknowledged directly
  // pics_ while no observer has to see each interrupt: the one a point takes
  // then goes straight to its handler.
  PicPair* directPics_ = nullptr;
  void SyncDirectPics() { directPics_ = observer_ == nullptr ? pics_ : nullptr; }
  std::vector<HostSource*> sources_;
  uint32_t lastTick_ = 0;
  uint64_t lastTickMicros_ = 0;  // the clock reading that gave lastTick_
  // When the tick holding `micros` ends. Most waits fall in the tick of the one
  // before: its end is kept with the first reading seen in it.
  uint64_t TickEndAfter(uint64_t micros) {
    if (micros < tickSeenFrom_ || micros >= tickEnd_) {
      tickSeenFrom_ = micros;
      tickEnd_ = NextTickMicros(micros);
    }
    return tickEnd_;
  }
  uint64_t tickSeenFrom_ = UINT64_MAX, tickEnd_ = 0;  // no tick seen yet
  // The time `ticks` ticks on from a reading: the same for every reading in the
  // tick kept above, so the kit's hint at each key is worked out once a tick.
  uint64_t MicrosAfterTicksFrom(uint64_t micros, uint32_t ticks) {
    const bool inKeptTick = micros >= tickSeenFrom_ && micros < tickEnd_;
    if (inKeptTick && ticks == hintTicks_ && hintTickFrom_ == tickSeenFrom_) return hintUntil_;
    const uint64_t until = MicrosAfterTicks(micros, ticks);
    if (inKeptTick) {
      hintTicks_ = ticks;
      hintTickFrom_ = tickSeenFrom_;
      hintUntil_ = until;
    }
    return until;
  }
  uint32_t hintTicks_ = 0;
  uint64_t hintTickFrom_ = UINT64_MAX, hintUntil_ = 0;
  uint64_t sameTickReads_ = 0;
  uint64_t deliveredAtLastTickRead_ = 0;
  void UpdateDevices(bool freshTime);
  // An access that brought work due ends the quiet points at once.
  void NoteWorkDue(uint64_t micros) {
    if (micros < nextDue_) {
      nextDue_ = micros;
      if (nextDue_ <= deviceNow_) EndQuiet();
    }
  }
  friend class IoDevice;
  [[gnu::noinline]] void BusyInterruptPoint();  // no quiet point left: the update, then any interrupt to take
  // The flag set and INTR up: the pending interrupts, unless a handler runs.
  [[gnu::noinline]] void RunInterruptsOutsideHandler();
  bool virtualClock_ = false;
  // The time of the last full device update, and the earliest event any device
  // reported since; at the same time and before that, an update would do nothing.
  uint64_t updatedAt_ = IoDevice::kNever;
  uint64_t nextDue_ = 0;
  bool allReportDue_ = true;  // every device that keeps time reports what is due
  std::vector<IoDevice*> updated_;  // the devices that keep time, owned or not
  void InterruptPoint(bool freshTime);
  [[gnu::always_inline]] inline void RunInterrupts();  // every pending hardware interrupt, the flag set and INTR up
  // The rest, one by one, after `alreadyRun` at this point; at most a bound a point.
  [[gnu::noinline]] void RunPendingInterrupts(int alreadyRun);
  void RunHandler(uint8_t vector);  // the CPU's entry into a vector and the IRET
  // The idle wait, ending at the next tick or at `hintUntil` when later, and
  // after `atMostMicros` (IoDevice::kNever: no such bound) when sooner.
  void WaitForEvent(uint64_t hintUntil, uint64_t atMostMicros);
  bool skippedLastWait_ = false;
  uint64_t deviceNow_ = 0;
  uint64_t idleHintUntil_ = 0;  // 0: no hint
  uint32_t pointsSinceClockRead_ = 0;
  // A few microseconds of port accesses at most: far below any line timing.
  static constexpr uint32_t kPointsPerClockRead = 128;
  // Interrupt points left before the next clock read during which time stands
  // and nothing is due, so the devices need no update (host clock only).
  uint32_t quietPoints_ = 0;
  // The quiet points last granted; those used count as points since the clock read.
  uint32_t quietGranted_ = 0;
  void EndQuiet() {
    pointsSinceClockRead_ += quietGranted_ - quietPoints_;
    quietGranted_ = 0;
    quietPoints_ = 0;
  }
  friend class MachineTestAccess;
};

namespace detail {
extern Machine* currentMachine;
// The current machine's direct ports; with no machine current, a table whose
// every access goes the busy way (which then reports that there is none).
extern DirectPorts* currentPorts;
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

}  // namespace platform
