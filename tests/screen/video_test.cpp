// Adapter detection, the video segment, the CGA retrace wait and direct stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "screen/video.h"
#include "support/test_machine.h"

namespace {

using platform::VideoAdapter;

platform::MachineConfig WithAdapter(VideoAdapter a) {
  platform::MachineConfig c;
  c.adapter = a;
  return c;
}

// Rule: the adapter is classified by the VGA, MCGA and EGA tests in that order,
// an EGA counts only when its colour or mono kind agrees with the mode, and the
// segment follows the mode alone. Only a CGA result turns the snow check on.
TEST(VideoSetupTest, ClassifiesEachAdapterAndMode) {
  struct Row {
    const char* name;
    VideoAdapter adapter;
    uint8_t mode;
    uint8_t kind;
    uint16_t segment;
    bool snow;
  };
  const Row rows[] = {
      {"vga mode 3", VideoAdapter::Vga, 3, 4, 0xB800, false},
      {"vga mode 7", VideoAdapter::Vga, 7, 4, 0xB000, false},
      {"mcga mode 3", VideoAdapter::Mcga, 3, 3, 0xB800, false},
      {"colour ega mode 3", VideoAdapter::Ega, 3, 2, 0xB800, false},
      {"colour ega in mode 7 is not an ega", VideoAdapter::Ega, 7, 0, 0xB000, false},
      {"mono ega mode 7", VideoAdapter::EgaMono, 7, 2, 0xB000, false},
      {"mono ega outside mode 7 is not an ega", VideoAdapter::EgaMono, 3, 1, 0xB800, true},
      {"cga mode 3", VideoAdapter::Cga, 3, 1, 0xB800, true},
      {"mono adapter mode 7", VideoAdapter::Mono, 7, 0, 0xB000, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TestMachine tm(WithAdapter(row.adapter));
    tm.machine.video.mode = row.mode;
    screen::VideoInit();
    EXPECT_EQ(row.mode, screen::GetVideoMode());
    EXPECT_EQ(row.kind, screen::DetectAdapter());
    EXPECT_EQ(row.segment, screen::VideoSegment);
    EXPECT_EQ(row.snow, screen::SnowCheck);
  }
}

TEST(FastWriteTest, CgaPollsTheStatusPortBeforeEveryStoreAndVgaNever) {
  {
    SCOPED_TRACE("cga");
    testsupport::TestMachine tm(WithAdapter(VideoAdapter::Cga));
    tm.machine.video.mode = 3;
    screen::VideoInit();
    uint64_t before = tm.machine.video.statusPortReads;
    screen::FastWrite("A", 1, 1, 0x07);
    uint64_t oneStore = tm.machine.video.statusPortReads - before;
    EXPECT_GE(oneStore, 1u);
    before = tm.machine.video.statusPortReads;
    screen::FastWrite("WXYZ", 2, 1, 0x07);
    EXPECT_GE(tm.machine.video.statusPortReads - before, 4u);
    EXPECT_EQ("WXYZ", tm.ScreenRow(2).substr(0, 4));
  }
  {
    SCOPED_TRACE("vga");
    testsupport::TestMachine tm(WithAdapter(VideoAdapter::Vga));
    screen::VideoInit();
    uint64_t before = tm.machine.video.statusPortReads;
    screen::FastWrite("WXYZ", 2, 1, 0x07);
    EXPECT_EQ(before, tm.machine.video.statusPortReads);
    EXPECT_EQ("WXYZ", tm.ScreenRow(2).substr(0, 4));
  }
}

// A CGA status port that plays a script of status values (the last one repeats)
// and notes, for every read, how many cells had been stored before it.
class ScriptedStatusPort : public platform::IoDevice {
 public:
  ScriptedStatusPort(platform::Machine& machine, std::vector<uint8_t> script)
      : machine_(machine), script_(std::move(script)) {}
  uint8_t In(uint16_t) override {
    storesBeforeRead.push_back(machine_.videoWrites - storesAtStart_);
    size_t i = next_ < script_.size() ? next_++ : script_.size() - 1;
    return script_[i];
  }
  void Out(uint16_t, uint8_t) override {}
  std::vector<uint64_t> storesBeforeRead;

 private:
  platform::Machine& machine_;
  std::vector<uint8_t> script_;
  size_t next_ = 0;
  uint64_t storesAtStart_ = machine_.videoWrites;
};

// Rule: on a CGA a store waits for a vertical retrace (bit 3) or for the very
// start of a horizontal retrace (bit 0 rising); a retrace already under way is
// waited out first, so no store lands in its middle.
TEST(FastWriteTest, CgaStoresOnlyInVerticalRetraceOrAtTheStartOfAHorizontalOne) {
  struct Row {
    const char* name;
    std::vector<uint8_t> script;
    const char* text;
    std::vector<uint64_t> storesBeforeRead;
  };
  const Row rows[] = {
      {"vertical retrace: at once", {0x08}, "A", {0}},
      {"vertical retrace with the display off: at once", {0x09}, "A", {0}},
      {"active display: until bit 0 rises", {0, 0, 0, 1}, "A", {0, 0, 0, 0}},
      {"mid horizontal retrace: wait it out, then the next one", {1, 1, 0, 0, 1}, "A",
       {0, 0, 0, 0, 0}},
      {"one wait per character", {1, 0, 1, 0x08}, "AB", {0, 0, 0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testsupport::TestMachine tm(WithAdapter(VideoAdapter::Cga));
    tm.machine.video.mode = 3;
    screen::VideoInit();
    ScriptedStatusPort port(tm.machine, row.script);
    tm.machine.MapPorts(0x3DA, 0x3DA, &port);
    screen::FastWrite(row.text, 1, 1, 0x07);
    tm.machine.UnmapPorts(0x3DA, 0x3DA);
    EXPECT_EQ(row.storesBeforeRead, port.storesBeforeRead);
    EXPECT_EQ(row.text, tm.ScreenRow(1).substr(0, std::string(row.text).size()));
  }
}

// A status port that never shows a retrace must not hang the door: the store
// still happens after a bounded wait.
TEST(FastWriteTest, CgaStoreOnAStuckStatusPortStillHappens) {
  for (uint8_t stuck : {uint8_t{0x00}, uint8_t{0x01}}) {
    SCOPED_TRACE(stuck ? "stuck in horizontal retrace" : "stuck in active display");
    testsupport::TestMachine tm(WithAdapter(VideoAdapter::Cga));
    tm.machine.video.mode = 3;
    screen::VideoInit();
    ScriptedStatusPort port(tm.machine, {stuck});
    tm.machine.MapPorts(0x3DA, 0x3DA, &port);
    screen::FastWrite("Z", 1, 1, 0x07);
    tm.machine.UnmapPorts(0x3DA, 0x3DA);
    EXPECT_EQ('Z', tm.Char(1, 1));
    EXPECT_GT(port.storesBeforeRead.size(), 1u);
    EXPECT_LE(port.storesBeforeRead.size(), 1'000'000u);
  }
}

TEST(FastWriteTest, StoresCharacterAndAttributeAtRowAndColumn) {
  testsupport::TestMachine tm;
  screen::VideoInit();
  const std::string before = tm.ScreenRow(3);
  screen::FastWrite("Hi\xFE", 3, 5, 0x1E);
  EXPECT_EQ('H', tm.Char(3, 5));
  EXPECT_EQ('i', tm.Char(3, 6));
  // A byte above 127 is a glyph, not a sign bit spilling into the attribute.
  EXPECT_EQ('\xFE', tm.Char(3, 7));
  for (int col = 5; col <= 7; ++col) EXPECT_EQ(0x1E, tm.Attr(3, col)) << "column " << col;
  EXPECT_EQ(before[3], tm.Char(3, 4));
  EXPECT_EQ(before[7], tm.Char(3, 8));
}

TEST(FastWriteTest, RunsOnFromTheLastColumnIntoTheNextRow) {
  testsupport::TestMachine tm;
  screen::VideoInit();
  screen::FastWrite("AB", 1, 80, 0x4F);
  EXPECT_EQ('A', tm.Char(1, 80));
  EXPECT_EQ('B', tm.Char(2, 1));
  EXPECT_EQ(0x4F, tm.Attr(2, 1));
}

TEST(FastWriteTest, EmptyStringStoresNothing) {
  testsupport::TestMachine tm;
  screen::VideoInit();
  uint64_t writes = tm.machine.videoWrites;
  const std::string row = tm.ScreenRow(1);
  screen::FastWrite("", 1, 1, 0x70);
  EXPECT_EQ(writes, tm.machine.videoWrites);
  EXPECT_EQ(row, tm.ScreenRow(1));
  EXPECT_NE(0x70, tm.Attr(1, 1));
}

TEST(FastWriteTest, MonochromeModeWritesIntoTheMonochromeSegment) {
  testsupport::TestMachine tm(WithAdapter(VideoAdapter::Mono));
  tm.machine.video.mode = 7;
  screen::VideoInit();
  screen::FastWrite("MONO", 4, 1, 0x07);
  EXPECT_EQ("MONO", tm.ScreenRowAt(0xB000, 4).substr(0, 4));
  EXPECT_NE("MONO", tm.ScreenRowAt(0xB800, 4).substr(0, 4));
}

}  // namespace
