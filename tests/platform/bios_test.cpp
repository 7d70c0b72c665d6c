#include <gtest/gtest.h>

#include "platform/bios.h"
#include "platform/hardware.h"
#include "support/test_machine.h"

using platform::MachineConfig;
using platform::Regs;
using platform::VideoAdapter;

namespace {

MachineConfig WithAdapter(VideoAdapter a) {
  MachineConfig c;
  c.adapter = a;
  return c;
}

Regs Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  platform::VideoInterrupt(r);
  return r;
}

// The retrace wait of the direct screen writes; returns the reads it took.
int RetraceWait(uint16_t port) {
  int reads = 1;
  if (platform::PortIn(port) & 0x08) return reads;
  while (++reads, platform::PortIn(port) & 0x01) {
    if (reads > 1000) return reads;
  }
  while (++reads, !(platform::PortIn(port) & 0x01)) {
    if (reads > 1000) return reads;
  }
  return reads;
}

}  // namespace

TEST(VideoService, EachAdapterAnswersTheIdentificationCallsAsItsBiosWould) {
  struct Row {
    const char* name;
    VideoAdapter adapter;
    uint8_t mode;         // AH=0Fh at start
    uint8_t stateSizeAl;  // AX=1C00h, CX=FFFFh
    uint8_t addressingAl; // AX=1200h, BL=32h
    bool egaInfo;         // AX=1200h, BX=FF10h changes CX
    uint8_t egaBh;
  };
  const Row rows[] = {
      {"vga", VideoAdapter::Vga, 3, 0x1C, 0x12, true, 0},
      {"mcga", VideoAdapter::Mcga, 3, 0x00, 0x12, false, 0xFF},
      {"ega", VideoAdapter::Ega, 3, 0x00, 0x00, true, 0},
      {"ega-mono", VideoAdapter::EgaMono, 7, 0x00, 0x00, true, 1},
      {"cga", VideoAdapter::Cga, 3, 0x00, 0x00, false, 0xFF},
      {"mono", VideoAdapter::Mono, 7, 0x00, 0x00, false, 0xFF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TestMachine t(WithAdapter(row.adapter));

    Regs mode = Call(0x0F00, 0x1234);
    EXPECT_EQ(mode.al(), row.mode);
    EXPECT_EQ(mode.ah(), 80);
    EXPECT_EQ(mode.bh(), 0);
    EXPECT_EQ(t.machine.video.Segment(), row.mode == 7 ? 0xB000 : 0xB800);

    EXPECT_EQ(Call(0x1C00, 0, 0xFFFF).al(), row.stateSizeAl);
    EXPECT_EQ(Call(0x1200, 0x0032).al(), row.addressingAl);

    Regs ega = Call(0x1200, 0xFF10, 0xFFFF);
    EXPECT_EQ(ega.cx != 0xFFFF, row.egaInfo);
    EXPECT_EQ(ega.bh(), row.egaBh);
    if (!row.egaInfo) {
      EXPECT_EQ(ega.bx, 0xFF10);  // left as it was
    }
  }
}

TEST(VideoService, StartModeBlanksThePageOfThatMode) {
  testsupport::TestMachine mono(WithAdapter(VideoAdapter::Mono));
  EXPECT_EQ(mono.ScreenRowAt(0xB000, 1), std::string(80, ' '));
  EXPECT_EQ(mono.machine.Peek(0xB000, 1), 0x07);
  EXPECT_EQ(mono.machine.Peek(0xB800, 1), 0x00);  // no colour memory was touched
}

TEST(VideoService, SettingAModeClearsItsPageAndHomesTheCursor) {
  struct Row {
    const char* name;
    uint8_t mode;
    uint16_t segment;
  };
  const Row rows[] = {{"mode 3", 3, 0xB800}, {"mode 7", 7, 0xB000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MachineConfig c;
    c.rows = 50;
    testsupport::TestMachine t(c);
    for (uint16_t off = 0; off < 8000; off += 2) platform::VideoStore(row.segment, off, 0x4E58);
    Call(0x0200, 0, 0, 0x0A05);
    Call(uint16_t(row.mode));
    EXPECT_EQ(Call(0x0F00).al(), row.mode);
    EXPECT_EQ(t.machine.video.Segment(), row.segment);
    EXPECT_EQ(t.ScreenRow(1), std::string(80, ' '));
    EXPECT_EQ(t.ScreenRow(50), std::string(80, ' '));
    EXPECT_EQ(t.Attr(50, 80), 0x07);
    EXPECT_EQ(Call(0x0300).dx, 0);
  }
}

TEST(VideoService, OnlyTheTwoTextModesCanBeSet) {
  testsupport::TestMachine t;
  Call(0x0013);  // a graphics mode: not emulated, nothing changes
  EXPECT_EQ(Call(0x0F00).al(), 3);
}

TEST(VideoService, CursorShapeAndPositionReadBackAsSet) {
  testsupport::TestMachine t;
  Call(0x0100, 0, 0x0007);      // block cursor: lines 0 to 7
  Call(0x0200, 0x0000, 0, 0x1842);  // page 0: row 24, column 66
  Regs r = Call(0x0300);
  EXPECT_EQ(r.cx, 0x0007);
  EXPECT_EQ(r.dx, 0x1842);
  EXPECT_EQ(t.machine.video.cursorStart, 0);
  EXPECT_EQ(t.machine.video.cursorEnd, 7);
  EXPECT_EQ(t.machine.video.cursorRow, 24);
  EXPECT_EQ(t.machine.video.cursorCol, 0x42);
}

TEST(VideoService, PositionOnAnotherPageLeavesPageZeroAlone) {
  testsupport::TestMachine t;
  Call(0x0200, 0x0000, 0, 0x0304);
  Call(0x0200, 0x0100, 0, 0x1010);  // BH = 1
  EXPECT_EQ(Call(0x0300).dx, 0x0304);
}

TEST(SystemConfigService, PointsAtTheTableWhenSupported) {
  MachineConfig c;
  c.modelByte = 0xF8;
  c.sysConfigModel = 0xFC;
  c.sysConfigSubmodel = 0x04;
  testsupport::TestMachine t(c);
  EXPECT_EQ(platform::ModelByte(), 0xF8);
  Regs r;
  r.ax = 0xC000;
  r.carry = true;
  platform::SystemConfigInterrupt(r);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ah(), 0);
  ASSERT_FALSE(r.es == 0 && r.bx == 0);
  EXPECT_EQ(platform::PeekByte(r.es, r.bx), 8);  // length word
  EXPECT_EQ(platform::PeekByte(r.es, r.bx + 1), 0);
  EXPECT_EQ(platform::PeekByte(r.es, r.bx + 2), 0xFC);
  EXPECT_EQ(platform::PeekByte(r.es, r.bx + 3), 0x04);
}

TEST(SystemConfigService, SetsCarryWhenNotSupported) {
  MachineConfig c;
  c.sysConfigSupported = false;
  testsupport::TestMachine t(c);
  Regs r;
  r.ax = 0xC000;
  platform::SystemConfigInterrupt(r);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ah(), 0x86);
  EXPECT_EQ(r.es, 0);
  EXPECT_EQ(r.bx, 0);
}

TEST(StatusPort, ARetraceWaitEndsWithinAFewReadsFromAnyPhase) {
  testsupport::TestMachine t(WithAdapter(VideoAdapter::Cga));
  bool sawVertical = false, sawHorizontalOnly = false;
  for (int phase = 0; phase < 64; ++phase) {
    SCOPED_TRACE(phase);
    const uint64_t before = t.machine.video.statusPortReads;
    const int reads = RetraceWait(0x3DA);
    EXPECT_LE(reads, 20);
    EXPECT_EQ(t.machine.video.statusPortReads - before, uint64_t(reads));
    (reads == 1 ? sawVertical : sawHorizontalOnly) = true;
    for (int i = 0; i < phase % 5; ++i) platform::PortIn(0x3DA);  // shift the phase
  }
  // Both ways out of the wait happen: vertical retrace at once, or a horizontal edge.
  EXPECT_TRUE(sawVertical);
  EXPECT_TRUE(sawHorizontalOnly);
}

TEST(StatusPort, SitsWhereTheAdapterHasIt) {
  struct Row {
    const char* name;
    VideoAdapter adapter;
    bool colourPort;
  };
  const Row rows[] = {
      {"cga", VideoAdapter::Cga, true},        {"vga", VideoAdapter::Vga, true},
      {"ega", VideoAdapter::Ega, true},        {"mcga", VideoAdapter::Mcga, true},
      {"mono", VideoAdapter::Mono, false},     {"ega-mono", VideoAdapter::EgaMono, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TestMachine t(WithAdapter(row.adapter));
    const uint16_t present = row.colourPort ? 0x3DA : 0x3BA;
    const uint16_t absent = row.colourPort ? 0x3BA : 0x3DA;
    // An answering port shows the display active at some reads; an absent one is all ones.
    bool sawActive = false;
    for (int i = 0; i < 16; ++i) sawActive |= (platform::PortIn(present) & 0x09) == 0;
    EXPECT_TRUE(sawActive);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(platform::PortIn(absent), 0xFF);
  }
}

TEST(TickService, TheBiosCallReadsTheMachinesCount) {
  testsupport::TestMachine t;
  t.clock->Set(platform::kMicrosPerDay - 1);
  EXPECT_EQ(platform::TickCount(), platform::kTicksPerDay - 1);
  t.clock->AdvanceTicks(1);
  EXPECT_EQ(platform::TickCount(), 0u);
}
