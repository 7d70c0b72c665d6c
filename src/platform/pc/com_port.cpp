#include "platform/pc/com_port.h"

#include <algorithm>

#include "platform/hw/uart_registers.h"
#include "platform/pc/pc_board.h"

namespace platform {

namespace {
constexpr uint16_t kComBases[8] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x4220, 0x4228, 0x5220, 0x5228};
constexpr int kComIrqs[8] = {4, 3, 4, 3, 3, 3, 3, 3};
}  // namespace

ComPortDevice::ComPortDevice(uint16_t base, int irq, PicPair* pics, LineSide* line,
                             UartVariant variant, bool pace)
    : base_(base),
      irq_(irq),
      line_(line),
      wire_(pics, irq, uart::mcr::kOut2),
      uart_(variant, pace, DivisorForRate(line ? line->PowerOnRate() : LineSide::kFastestRate)) {
  reportsDue = line_ == nullptr || line_->ReportsDue();
  uart_.SetIrqWire(&wire_);
  uart_.SetLatchListener(this);
  MapRegisters();
  uart_.SetLineSide(line_);
  if (line_) line_->Attach(&uart_);
}

// The line side may already be gone when the machine is torn down; leave it alone.
ComPortDevice::~ComPortDevice() {
  uart_.SetIrqWire(nullptr);
  uart_.SetLatchListener(nullptr);
}

// The UART's own events an access schedules lie after the present time; only
// the line side can have work at once, and only when the UART touched it.
void ComPortDevice::NoteDue() {
  if (uart_.TakeLineTouched()) NoteWorkDue(NextEventMicros());
}

uint8_t ComPortDevice::ReadAndNote(uint8_t reg) {
  const uint8_t v = uart_.Read(reg);
  NoteDue();
  return v;
}

void ComPortDevice::WriteAndNote(uint8_t reg, uint8_t value) {
  uart_.Write(reg, value);
  NoteDue();
}

uint8_t ComPortDevice::ReadIir(IoDevice* device, uint16_t) { return Card(device).uart_.ReadIir(); }

uint8_t ComPortDevice::ReadIer(IoDevice* device, uint16_t) { return Card(device).uart_.InterruptEnable(); }

uint8_t ComPortDevice::ReadLsr(IoDevice* device, uint16_t) {
  ComPortDevice& card = Card(device);
  if (card.uart_.LsrIsPlain()) [[likely]] return card.uart_.PlainLsr();
  return card.ReadAndNote(uart::reg::kLsr);
}

template <uint8_t kReg>
uint8_t ComPortDevice::ReadOther(IoDevice* device, uint16_t) {
  return Card(device).ReadAndNote(kReg);
}

// The byte goes to the line side, which may have work at once after it (it
// hung up, say); the UART's own events lie after the present.
void ComPortDevice::WriteThr(IoDevice* device, uint16_t, uint8_t value) {
  ComPortDevice& card = Card(device);
  if (card.uart_.WriteThrQuick(value)) [[likely]] return;
  card.WriteThrAndNote(value);
}

void ComPortDevice::WriteThrAndNote(uint8_t value) {
  if (uart_.WriteThr(value) && line_ != nullptr) NoteWorkDue(line_->NextEventMicros());
}

void ComPortDevice::WriteIer(IoDevice* device, uint16_t, uint8_t value) {
  Card(device).uart_.WriteIer(value);
}


template <uint8_t kReg>
void ComPortDevice::WriteOther(IoDevice* device, uint16_t, uint8_t value) {
  Card(device).WriteAndNote(kReg, value);
}

// With the divisor latch on, registers 0 and 1 are the divisor's: the chip's
// own Read and Write serve them. The chip says when LCR switches the latch.
void ComPortDevice::MapRegisters() {
  using namespace uart::reg;
  static constexpr PortReader kReaders[kCount] = {ReadOther<kRbr>, ReadIer,          ReadIir,
                                                  ReadOther<kLcr>, ReadOther<kMcr>,  ReadLsr,
                                                  ReadOther<kMsr>, ReadOther<kScr>};
  static constexpr PortWriter kWriters[kCount] = {WriteThr,         WriteIer,          WriteOther<kFcr>,
                                                  WriteOther<kLcr>, WriteOther<kMcr>,  WriteOther<kLsr>,
                                                  WriteOther<kMsr>, WriteOther<kScr>};
  for (uint16_t r = 0; r < kCount; ++r) registers_[r] = PortRegister{kReaders[r], kWriters[r], this};
  if (uart_.DivisorLatchOn()) {
    registers_[kDll] = PortRegister{ReadOther<kDll>, WriteOther<kDll>, this};
    registers_[kDlm] = PortRegister{ReadOther<kDlm>, WriteOther<kDlm>, this};
  }
}

void ComPortDevice::DivisorLatchSwitched() { MapRegisters(); }

const PortRegister* ComPortDevice::RegisterAt(uint16_t, uint16_t offset) {
  return &registers_[offset & 7];
}

void ComPortDevice::Update(uint64_t nowMicros) {
  uart_.Update(nowMicros);
  if (line_) line_->Update(nowMicros);
}

uint64_t ComPortDevice::NextEventMicros() const {
  uint64_t next = uart_.NextEventMicros();
  if (line_) next = std::min(next, line_->NextEventMicros());
  return next;
}

UartModel& WireUart(Machine& machine, uint16_t base, int irq, LineSide* line, UartVariant variant,
                    bool pace) {
  auto device = std::make_unique<ComPortDevice>(base, irq, InstalledPics(machine), line, variant,
                                                pace);
  ComPortDevice* raw = device.get();
  machine.MapPorts(base, static_cast<uint16_t>(base + uart::reg::kCount - 1), raw);
  machine.AddDevice(std::move(device));
  return raw->uart();
}

UartModel& WireComPort(Machine& machine, int comIndex, LineSide* line, UartVariant variant,
                       bool pace) {
  const int i = std::clamp(comIndex, 0, 7);
  return WireUart(machine, kComBases[i], kComIrqs[i], line, variant, pace);
}

}  // namespace platform
