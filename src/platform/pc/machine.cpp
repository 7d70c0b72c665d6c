// The emulated PC: memory, bus, interrupt delivery and time.
#include "platform/pc/machine.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "platform/pc/bios_rom.h"
#include "platform/pc/bus_dispatch.h"
#include "platform/pc/pic8259.h"
#include "platform/pc/cga_status.h"
#include "platform/pc/host_poll.h"

namespace platform {

namespace {

constexpr uint32_t kMemoryBytes = 1u << 20;
constexpr uint32_t kVideoFirst = 0xB0000;
constexpr uint32_t kVideoLast = 0xBFFFF;
// More pending interrupts than this at one point means a line stuck high; the
// rest wait for the next interrupt point instead of hanging the program.
constexpr int kMaxInterruptsPerPoint = 64;
// Polled this many times without a change, the tick count idles until the next tick.
constexpr uint64_t kSameTickReadsBeforeIdle = 64;
uint64_t machinesMade = 0;  // for each machine's serial

}  // namespace

namespace detail {
Machine* currentMachine = nullptr;
namespace {
DirectPorts noMachinePorts;  // quick below 0: every access asks for the machine
}  // namespace
DirectPorts* currentPorts = &noMachinePorts;
void NoCurrentMachine() { throw std::logic_error("no current machine"); }
}  // namespace detail

namespace {
uint8_t FloatingBusRead(IoDevice*, uint16_t) { return 0xFF; }
void FloatingBusWrite(IoDevice*, uint16_t, uint8_t) {}
uint8_t ReadThroughIn(IoDevice* device, uint16_t port) { return device->In(port); }
void WriteThroughOut(IoDevice* device, uint16_t port, uint8_t value) { device->Out(port, value); }
}  // namespace

const PortRegister kFloatingBus{FloatingBusRead, FloatingBusWrite, nullptr};

const PortRegister* IoDevice::RegisterAt(uint16_t port, uint16_t offset) {
  (void)port;
  (void)offset;
  inOut_ = PortRegister{ReadThroughIn, WriteThroughOut, this};
  return &inOut_;
}

Machine::Machine(MachineConfig config, std::unique_ptr<Clock> clock)
    : heap{config.heapBytes},
      serial(++machinesMade),
      config_(std::move(config)),
      clock_(std::move(clock)),
      memory_(static_cast<uint8_t*>(std::calloc(kMemoryBytes, 1))) {
  if (!clock_) throw std::invalid_argument("machine needs a clock");
  virtualClock_ = clock_->IsVirtual();
  SyncQuickAccess();
  if (!memory_) throw std::bad_alloc();
  vectors_.fill(BareIret);
  InstallBiosIrqHandlers(*this);
  InstallBiosRom(*this);
  SetVideoMode(*this, StartVideoMode(config_.adapter));
  InstallDisplayStatusPort(*this);
}

Machine::~Machine() {
  if (detail::currentMachine == this) {
    detail::currentMachine = nullptr;
    detail::currentPorts = &detail::noMachinePorts;
  }
}

uint8_t Machine::Peek(uint16_t seg, uint16_t off) const {
  return memory_[((uint32_t{seg} << 4) + off) & (kMemoryBytes - 1)];
}

void Machine::Poke(uint16_t seg, uint16_t off, uint8_t value) {
  const uint32_t a = ((uint32_t{seg} << 4) + off) & (kMemoryBytes - 1);
  memory_[a] = value;
  if (a >= kVideoFirst && a <= kVideoLast) ++videoWrites;
}

uint8_t* Machine::Linear(uint32_t address) { return &memory_[address & (kMemoryBytes - 1)]; }

void Machine::FreeMemory::operator()(uint8_t* p) const { std::free(p); }

void Machine::MapPorts(uint16_t first, uint16_t last, IoDevice* device) {
  UnmapPorts(first, last);
  if (device != nullptr) device->bus_ = this;
  for (uint32_t p = first; p <= last && p < kDirectPorts; ++p) {
    if (device == nullptr) continue;  // unmapped above
    ports_.registers[p] = device->RegisterAt(static_cast<uint16_t>(p), static_cast<uint16_t>(p - first));
  }
  if (last >= kDirectPorts) {
    const uint16_t from = first < kDirectPorts ? static_cast<uint16_t>(kDirectPorts) : first;
    highPorts_.push_back(PortRange{from, last, device, first});
  }
}

void Machine::UnmapPorts(uint16_t first, uint16_t last) {
  for (uint32_t p = first; p <= last && p < kDirectPorts; ++p) {
    ports_.registers[p] = &kFloatingBus;
  }
  if (last < kDirectPorts) return;
  // Cut the unmapped span out of every range above 400h; a range split in two keeps both ends.
  std::vector<PortRange> kept;
  for (const PortRange& r : highPorts_) {
    if (r.last < first || r.first > last) {
      kept.push_back(r);
      continue;
    }
    if (r.first < first) kept.push_back(PortRange{r.first, static_cast<uint16_t>(first - 1), r.device, r.mappedFirst});
    if (r.last > last) kept.push_back(PortRange{static_cast<uint16_t>(last + 1), r.last, r.device, r.mappedFirst});
  }
  highPorts_ = std::move(kept);
}

const PortRegister& Machine::RegisterOf(uint16_t port) {
  if (port < kDirectPorts) return *ports_.registers[port];
  for (const PortRange& r : highPorts_) {
    if (port >= r.first && port <= r.last && r.device != nullptr)
      return *r.device->RegisterAt(port, static_cast<uint16_t>(port - r.mappedFirst));
  }
  return kFloatingBus;
}

uint8_t Machine::ReadAt(uint16_t port) {
  const PortRegister& r = RegisterOf(port);
  return r.read(r.device, port);
}

void Machine::WriteAt(uint16_t port, uint8_t value) {
  const PortRegister& r = RegisterOf(port);
  r.write(r.device, port, value);
}

void Machine::AddDevice(std::unique_ptr<IoDevice> device) {
  if (!device) return;
  if (device->keepsTime) {
    updated_.push_back(device.get());
    if (!device->reportsDue) allReportDue_ = false;
    nextDue_ = 0;
    EndQuiet();
  }
  owned_.push_back(std::move(device));
}

void Machine::AddTimedDevice(IoDevice* device) {
  if (device && std::find(timed_.begin(), timed_.end(), device) == timed_.end()) {
    timed_.push_back(device);
    updated_.push_back(device);
    if (!device->reportsDue) allReportDue_ = false;
    nextDue_ = 0;
    EndQuiet();
  }
}

void Machine::UpdateDevices(bool freshTime) {
  // Reading the host clock costs more than a port access; between the points
  // that observe time (tick reads, idle waits) devices run on a recent reading.
  EndQuiet();  // a run of quiet points ends here, used up or not
  if (freshTime || virtualClock_ || ++pointsSinceClockRead_ >= kPointsPerClockRead) {
    deviceNow_ = clock_->NowMicros();
    pointsSinceClockRead_ = 0;
  }
  const uint64_t now = deviceNow_;
  if (freshTime || !allReportDue_ || now != updatedAt_ || now >= nextDue_) {
    updatedAt_ = now;
    // An index loop: an update may add a device.
    for (size_t i = 0; i < updated_.size(); ++i) updated_[i]->Update(now);
    quietPoints_ = 0;
    if (!allReportDue_) return;  // every point updates them all anyway
    uint64_t due = IoDevice::kNever;
    for (IoDevice* d : updated_) due = std::min(due, d->NextEventMicros());
    nextDue_ = due;
  }
  // Until the next clock read time stands; with nothing due, the points before
  // it need not come here (each still looks at INTR itself). An observer sees
  // every access, and only the controller pair is known to keep INTR current:
  // with an observer or another interrupt line no point is quiet.
  const bool quietAllowed = !virtualClock_ && observer_ == nullptr &&
                            (pics_ != nullptr || line_ == &noController_);
  quietPoints_ = quietAllowed && now < nextDue_ ? kPointsPerClockRead - 1 - pointsSinceClockRead_ : 0;
  quietGranted_ = quietPoints_;
}

void IoDevice::NoteWorkDue(uint64_t micros) {
  if (bus_ != nullptr) bus_->NoteWorkDue(micros);
}


void Machine::RunInterruptsOutsideHandler() {
  if (!inInterrupt) RunInterrupts();
}

void Machine::BusyInterruptPoint() {
  UpdateDevices(false);
  if (ports_.interruptFlag && line_->intr && !inInterrupt) RunInterrupts();
}

uint8_t Machine::In(uint16_t port) {
  if (port < ports_.quickBelow) return ReadAt(port);
  return BusyIn(port);
}

void Machine::Out(uint16_t port, uint8_t value) {
  if (port < ports_.quickBelow) return WriteAt(port, value);
  BusyOut(port, value);
}

uint8_t Machine::BusyIn(uint16_t port) {
  if (ports_.interruptFlag || EveryAccessIsAPoint()) InterruptPoint();
  const uint8_t v = ReadAt(port);
  if (observer_) observer_->PortRead(port, v);
  return v;
}

void Machine::BusyOut(uint16_t port, uint8_t value) {
  if (ports_.interruptFlag || EveryAccessIsAPoint()) InterruptPoint();
  if (observer_) observer_->PortWritten(port, value);
  WriteAt(port, value);
}

void Machine::InterruptPoint(bool freshTime) {
  UpdateDevices(freshTime);
  if (!ports_.interruptFlag || inInterrupt || !line_->intr) return;
  RunInterrupts();
}

void Machine::SetInterruptLine(InterruptLine* line) {
  line_ = line != nullptr ? line : &noController_;
  pics_ = dynamic_cast<PicPair*>(line);
  SyncDirectPics();
  EndQuiet();
}

void Machine::RunInterrupts() {
  if (PicPair* pics = directPics_) [[likely]] {
    // The PC's own controllers, acknowledged directly; the caller saw INTR up.
    // Mostly one interrupt is pending at a point.
    RunHandler(pics->AcknowledgePassed());
    if (!line_->intr) [[likely]] return;
    return RunPendingInterrupts(1);
  }
  RunPendingInterrupts(0);
}

void Machine::RunPendingInterrupts(int alreadyRun) {
  for (int n = alreadyRun; n < kMaxInterruptsPerPoint && line_->intr; ++n) {
    const uint8_t vector = pics_ != nullptr ? pics_->Acknowledge() : line_->Acknowledge();
    if (observer_) observer_->InterruptDelivered(vector);
    RunHandler(vector);
  }
  if (line_->intr) EndQuiet();  // a line stuck high: the next point tries again
}

void Machine::RunHandler(uint8_t vector) {
  SetInterruptFlag(false);  // the CPU clears IF on entry
  inInterrupt = true;
  vectors_[vector]();
  inInterrupt = false;
  SetInterruptFlag(true);  // IRET restores the flags pushed with IF set
  ++interruptsDelivered;
}

uint32_t Machine::TickCount() {
  InterruptPoint(true);  // reads the clock into deviceNow_
  uint32_t tick = TicksAt(deviceNow_);
  if (tick == lastTick_ && interruptsDelivered == deliveredAtLastTickRead_) {
    if (++sameTickReads_ >= kSameTickReadsBeforeIdle) {
      sameTickReads_ = 0;
      Idle();
      tick = TicksAt(deviceNow_);
    }
  } else {
    sameTickReads_ = 0;
  }
  lastTick_ = tick;
  lastTickMicros_ = deviceNow_;
  deliveredAtLastTickRead_ = interruptsDelivered;
  for (uint16_t i = 0; i < 4; ++i)
    Poke(0x0040, static_cast<uint16_t>(0x6C + i), static_cast<uint8_t>(tick >> (8 * i)));
  return tick;
}

void Machine::IdleHint(uint32_t ticks) {
  idleHintUntil_ = ticks > 1 ? MicrosAfterTicks(clock_->NowMicros(), ticks) : 0;
}

void Machine::IdleHint(uint32_t tick, uint32_t ticks) {
  if (tick != lastTick_) return IdleHint(ticks);
  idleHintUntil_ = ticks > 1 ? MicrosAfterTicksFrom(lastTickMicros_, ticks) : 0;
}

void Machine::IdleForKey() {
  const uint64_t hint = idleHintUntil_;
  idleHintUntil_ = 0;
  WaitForEvent(hint, IoDevice::kNever);
}

void Machine::Idle() {
  idleHintUntil_ = 0;
  WaitForEvent(0, IoDevice::kNever);
}

void Machine::IdleAtMost(uint64_t micros) {
  idleHintUntil_ = 0;
  WaitForEvent(0, micros);
}

void Machine::WaitForEvent(uint64_t hintUntil, uint64_t atMostMicros) {
  // An interrupt that became pending since the last interrupt point (a caller's
  // byte taken in by a host poll) is work for the program now: take it instead of
  // sleeping over it. Once in a row only, so a line stuck high cannot keep the
  // program from ever waiting.
  const uint64_t delivered = interruptsDelivered;
  InterruptPoint(true);  // also the reading of the clock the wait counts from
  if (interruptsDelivered != delivered && !skippedLastWait_) {
    skippedLastWait_ = true;
    return;
  }
  const uint64_t now = deviceNow_;
  uint64_t latest = std::max(TickEndAfter(now), hintUntil);
  if (atMostMicros != IoDevice::kNever) latest = std::min(latest, now + atMostMicros);
  skippedLastWait_ = false;
  uint64_t deadline = latest;
  for (const auto& d : owned_) deadline = std::min(deadline, d->NextEventMicros());
  for (IoDevice* d : timed_) deadline = std::min(deadline, d->NextEventMicros());
  clock_->WaitUntil(deadline, sources_);
  InterruptPoint(true);
}

void Machine::FinishHeldOutput(uint64_t limitMicros) {
  const uint64_t until = clock_->NowMicros() + limitMicros;
  std::vector<HostSource*> none;  // the program has ended: no keys, no caller input
  for (;;) {
    uint64_t done = 0;
    for (IoDevice* d : updated_) done = std::max(done, d->HeldOutputDoneMicros());
    if (done == 0 || clock_->NowMicros() >= until) return;
    clock_->WaitUntil(std::min(done, until), none);
    UpdateDevices(true);
  }
}

void Machine::AddHostSource(HostSource* s) {
  if (s && std::find(sources_.begin(), sources_.end(), s) == sources_.end()) sources_.push_back(s);
}

void Machine::RemoveHostSource(HostSource* s) {
  sources_.erase(std::remove(sources_.begin(), sources_.end(), s), sources_.end());
}

void Machine::PollHostNow() {
  PollHostSources(sources_, 0, false);
  nextDue_ = 0;  // input may have come: the next point updates the devices
  EndQuiet();
}

MachineScope::MachineScope(Machine& m) : previous_(detail::currentMachine) {
  detail::currentMachine = &m;
  detail::currentPorts = &m.directPorts();
}
MachineScope::~MachineScope() {
  detail::currentMachine = previous_;
  detail::currentPorts = previous_ != nullptr ? &previous_->directPorts() : &detail::noMachinePorts;
}

}  // namespace platform
