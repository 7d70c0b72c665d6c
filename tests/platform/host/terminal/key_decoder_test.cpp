#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/terminal/key_decoder.h"

namespace host {
namespace {

PcKey Ch(uint8_t ch, uint8_t scanCode = 0) { return PcKey{ch, scanCode, false}; }
PcKey Ext(uint8_t scanCode) { return PcKey{0, scanCode, false}; }
PcKey Break() { return PcKey{0, 0, true}; }

std::string Describe(const std::vector<PcKey>& keys) {
  std::string s;
  for (const PcKey& k : keys) {
    s += k.ctrlBreak ? "[break]"
                     : "[" + std::to_string(k.ch) + "," + std::to_string(k.scan) + "]";
  }
  return s.empty() ? "(none)" : s;
}

struct Row {
  std::string name;
  std::string bytes;
  bool flush;  // the terminal went quiet after the bytes
  std::vector<PcKey> expected;
};

std::string Esc(const std::string& rest) { return "\x1b" + rest; }

// Every key the sysop's terminal can send, as xterm, VT220, rxvt and the Linux
// console send it, and what the PC keyboard would have put in its buffer.
std::vector<Row> TerminalKeyRows() {
  std::vector<Row> rows = {
      {"F1 SS3", Esc("OP"), false, {Ext(59)}},
      {"F2 SS3", Esc("OQ"), false, {Ext(60)}},
      {"F3 SS3", Esc("OR"), false, {Ext(61)}},
      {"F4 SS3", Esc("OS"), false, {Ext(62)}},
      {"F1 vt220", Esc("[11~"), false, {Ext(59)}},
      {"F2 vt220", Esc("[12~"), false, {Ext(60)}},
      {"F3 vt220", Esc("[13~"), false, {Ext(61)}},
      {"F4 vt220", Esc("[14~"), false, {Ext(62)}},
      {"F1 linux", Esc("[[A"), false, {Ext(59)}},
      {"F2 linux", Esc("[[B"), false, {Ext(60)}},
      {"F3 linux", Esc("[[C"), false, {Ext(61)}},
      {"F4 linux", Esc("[[D"), false, {Ext(62)}},
      {"F5 linux", Esc("[[E"), false, {Ext(63)}},
      {"F5", Esc("[15~"), false, {Ext(63)}},
      {"F6", Esc("[17~"), false, {Ext(64)}},
      {"F7", Esc("[18~"), false, {Ext(65)}},
      {"F8", Esc("[19~"), false, {Ext(66)}},
      {"F9", Esc("[20~"), false, {Ext(67)}},
      {"F10", Esc("[21~"), false, {Ext(68)}},
      {"Shift-F1", Esc("[1;2P"), false, {Ext(84)}},
      {"Shift-F2", Esc("[1;2Q"), false, {Ext(85)}},
      {"Shift-F3", Esc("[1;2R"), false, {Ext(86)}},
      {"Shift-F4", Esc("[1;2S"), false, {Ext(87)}},
      {"Shift-F1 old xterm", Esc("O2P"), false, {Ext(84)}},
      {"Shift-F5", Esc("[15;2~"), false, {Ext(88)}},
      {"Shift-F6", Esc("[17;2~"), false, {Ext(89)}},
      {"Shift-F7", Esc("[18;2~"), false, {Ext(90)}},
      {"Shift-F8", Esc("[19;2~"), false, {Ext(91)}},
      {"Shift-F9", Esc("[20;2~"), false, {Ext(92)}},
      {"Shift-F10", Esc("[21;2~"), false, {Ext(93)}},
      {"Ctrl-F1", Esc("[1;5P"), false, {Ext(94)}},
      {"Ctrl-F2", Esc("[1;5Q"), false, {Ext(95)}},
      {"Ctrl-F3", Esc("[1;5R"), false, {Ext(96)}},
      {"Ctrl-F4", Esc("[1;5S"), false, {Ext(97)}},
      {"Ctrl-F5", Esc("[15;5~"), false, {Ext(98)}},
      {"Ctrl-F6", Esc("[17;5~"), false, {Ext(99)}},
      {"Ctrl-F7", Esc("[18;5~"), false, {Ext(100)}},
      {"Ctrl-F8", Esc("[19;5~"), false, {Ext(101)}},
      {"Ctrl-F9", Esc("[20;5~"), false, {Ext(102)}},
      {"Ctrl-F10", Esc("[21;5~"), false, {Ext(103)}},
      {"Ctrl-Shift-F10 counts as Ctrl", Esc("[21;6~"), false, {Ext(103)}},
      {"Shift-F3 linux and rxvt", Esc("[25~"), false, {Ext(86)}},
      {"Shift-F4 linux and rxvt", Esc("[26~"), false, {Ext(87)}},
      {"Shift-F5 linux and rxvt", Esc("[28~"), false, {Ext(88)}},
      {"Shift-F6 linux and rxvt", Esc("[29~"), false, {Ext(89)}},
      {"Shift-F7 linux and rxvt", Esc("[31~"), false, {Ext(90)}},
      {"Shift-F8 linux and rxvt", Esc("[32~"), false, {Ext(91)}},
      {"Shift-F9 linux and rxvt", Esc("[33~"), false, {Ext(92)}},
      {"Shift-F10 linux and rxvt", Esc("[34~"), false, {Ext(93)}},
      {"27~ and 30~ are no keys", Esc("[27~") + Esc("[30~") + "x", false, {Ch('x')}},
      {"F11 and F12 are no hot keys", Esc("[23~") + Esc("[24~") + "x", false, {Ch('x')}},
      {"Ctrl-F1 rxvt", Esc("[11^"), false, {Ext(94)}},
      {"Ctrl-F5 rxvt", Esc("[15^"), false, {Ext(98)}},
      {"Ctrl-F10 rxvt", Esc("[21^"), false, {Ext(103)}},
      {"Ctrl-Shift-F3 rxvt counts as Ctrl", Esc("[25^"), false, {Ext(96)}},
      {"Ctrl-PgDn rxvt is PgDn", Esc("[6^"), false, {Ext(81)}},
      {"Alt-F1", Esc("[1;3P"), false, {Ext(104)}},
      {"Alt-F10", Esc("[21;3~"), false, {Ext(113)}},
      {"Up", Esc("[A"), false, {Ext(72)}},
      {"Down", Esc("[B"), false, {Ext(80)}},
      {"Right", Esc("[C"), false, {Ext(77)}},
      {"Left", Esc("[D"), false, {Ext(75)}},
      {"Up SS3", Esc("OA"), false, {Ext(72)}},
      {"Down SS3", Esc("OB"), false, {Ext(80)}},
      {"Right SS3", Esc("OC"), false, {Ext(77)}},
      {"Left SS3", Esc("OD"), false, {Ext(75)}},
      {"Ctrl-Up is Up", Esc("[1;5A"), false, {Ext(72)}},
      {"Shift-Left is Left", Esc("[1;2D"), false, {Ext(75)}},
      {"Home CSI", Esc("[H"), false, {Ext(71)}},
      {"Home SS3", Esc("OH"), false, {Ext(71)}},
      {"Home 1~", Esc("[1~"), false, {Ext(71)}},
      {"Home 7~", Esc("[7~"), false, {Ext(71)}},
      {"End CSI", Esc("[F"), false, {Ext(79)}},
      {"End SS3", Esc("OF"), false, {Ext(79)}},
      {"End 4~", Esc("[4~"), false, {Ext(79)}},
      {"End 8~", Esc("[8~"), false, {Ext(79)}},
      {"PgUp", Esc("[5~"), false, {Ext(73)}},
      {"PgDn", Esc("[6~"), false, {Ext(81)}},
      {"Ctrl-PgUp is PgUp", Esc("[5;5~"), false, {Ext(73)}},
      {"Ins", Esc("[2~"), false, {Ext(82)}},
      {"Del", Esc("[3~"), false, {Ext(83)}},
      {"Alt-1", Esc("1"), false, {Ext(120)}},
      {"Alt-0", Esc("0"), false, {Ext(129)}},
      {"Ctrl-A", "\x01", false, {Ch(1, 30)}},
      {"Ctrl-X", "\x18", false, {Ch(24, 45)}},
      {"Ctrl-Z", "\x1a", false, {Ch(26, 44)}},
      {"Ctrl-C is the break", "\x03", false, {Break()}},
      {"CR", "\r", false, {Ch(13, 28)}},
      {"LF is CR", "\n", false, {Ch(13, 28)}},
      {"TAB", "\t", false, {Ch(9, 15)}},
      {"BS", "\x08", false, {Ch(8, 14)}},
      {"DEL is BS", "\x7f", false, {Ch(8, 14)}},
      {"ESC after the pause", Esc(""), true, {Ch(27, 1)}},
      {"ESC ESC", Esc("\x1b"), true, {Ch(27, 1), Ch(27, 1)}},
      {"ESC then Enter in one burst", Esc("\r"), false, {Ch(27, 1), Ch(13, 28)}},
      {"ESC then Ctrl-C", Esc("\x03"), false, {Ch(27, 1), Break()}},
      {"ESC O alone is Alt-O", Esc("O"), true, {Ext(24)}},
      {"ESC [ alone is dropped", Esc("["), true, {}},
      {"printable", "aZ~ 7", false, {Ch('a'), Ch('Z'), Ch('~'), Ch(' '), Ch('7')}},
      {"UTF-8 e acute", "\xC3\xA9", false, {Ch(0x82)}},
      {"UTF-8 block", "\xE2\x96\xA0", false, {Ch(0xFE)}},
      {"UTF-8 light shade", "\xE2\x96\x91", false, {Ch(0xB0)}},
      {"UTF-8 smiley would be a control byte", "\xE2\x98\xBA", false, {}},
      {"UTF-8 euro has no CP437 byte", "\xE2\x82\xAC", false, {}},
      {"UTF-8 cut short", "\xC3" "A", false, {Ch('A')}},
      {"UTF-8 over-long slash", "\xE0\x80\xAF", false, {}},
      {"stray continuation byte", "\x80x", false, {Ch('x')}},
      {"invalid lead byte", "\xC0\xAF", false, {}},
      {"unknown tilde key", Esc("[99~") + "x", false, {Ch('x')}},
      {"device attributes reply", Esc("[?1;2c") + "x", false, {Ch('x')}},
      {"three parameters", Esc("[1;2;3A"), false, {}},
      {"Alt with a key the PC lacks", Esc("%") + "x", false, {Ch('x')}},
      {"sequence broken by CR", Esc("[1") + "\r", false, {Ch(13, 28)}},
      {"sequence broken by Ctrl-C", Esc("[1") + "\x03", false, {Break()}},
      {"longest sequence kept", Esc("[") + std::string(12, '0') + "15~", false, {Ext(63)}},
      {"over-long sequence dropped whole", Esc("[") + std::string(13, '0') + "15~y", false,
       {Ch('y')}},
      {"very long sequence dropped whole", Esc("[") + std::string(200, '1') + "~y", false,
       {Ch('y')}},
  };
  // Alt-letter: ESC and the letter in either case give the scan code of its key.
  const std::pair<char, uint8_t> kAltLetters[] = {
      {'q', 16}, {'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22},
      {'i', 23}, {'o', 24}, {'p', 25}, {'a', 30}, {'s', 31}, {'d', 32}, {'f', 33},
      {'g', 34}, {'h', 35}, {'j', 36}, {'k', 37}, {'l', 38}, {'z', 44}, {'x', 45},
      {'c', 46}, {'v', 47}, {'b', 48}, {'n', 49}, {'m', 50}};
  for (auto [letter, code] : kAltLetters) {
    const char upper = static_cast<char>(letter - 'a' + 'A');
    rows.push_back({std::string("Alt-") + upper, Esc(std::string(1, letter)), false, {Ext(code)}});
    if (upper == 'O') continue;  // ESC O starts a sequence; tested above
    rows.push_back({std::string("Alt-Shift-") + upper, Esc(std::string(1, upper)), false, {Ext(code)}});
  }
  return rows;
}

TEST(KeyDecoder, TerminalBytesBecomePcKeys) {
  for (const Row& row : TerminalKeyRows()) {
    SCOPED_TRACE(row.name);
    KeyDecoder decoder;
    std::vector<PcKey> keys;
    for (char c : row.bytes) decoder.Feed(static_cast<uint8_t>(c), keys);
    if (row.flush) {
      decoder.Flush(keys);
    } else {
      EXPECT_FALSE(decoder.Pending()) << "still waiting for more bytes";
    }
    EXPECT_EQ(Describe(keys), Describe(row.expected));
  }
}

TEST(KeyDecoder, SequenceSplitAcrossReadsWaitsForTheRest) {
  KeyDecoder decoder;
  std::vector<PcKey> keys;
  for (char c : std::string("\x1b[1")) decoder.Feed(static_cast<uint8_t>(c), keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(decoder.Pending());
  for (char c : std::string("5;2~")) decoder.Feed(static_cast<uint8_t>(c), keys);
  EXPECT_EQ(Describe(keys), Describe({Ext(88)}));
  EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecoder, EscFlushedBeforeTheRestArrivesIsTheEscKey) {
  // The sysop pressed ESC, then typed "[A" by hand: not a cursor key.
  KeyDecoder decoder;
  std::vector<PcKey> keys;
  decoder.Feed(0x1b, keys);
  decoder.Flush(keys);
  decoder.Feed('[', keys);
  decoder.Feed('A', keys);
  EXPECT_EQ(Describe(keys), Describe({Ch(27, 1), Ch('['), Ch('A')}));
}

TEST(KeyDecoder, ResetForgetsAHalfSequence) {
  KeyDecoder decoder;
  std::vector<PcKey> keys;
  decoder.Feed(0x1b, keys);
  decoder.Feed('[', keys);
  decoder.Reset();
  decoder.Feed('A', keys);
  EXPECT_EQ(Describe(keys), Describe({Ch('A')}));
}

TEST(KeyDecoder, GarbageNeverCrashesOrSticks) {
  // Every byte value in many orders: the decoder must keep producing keys
  // afterwards, never hold more than one sequence's worth, and a plain letter
  // after a pause must come through.
  KeyDecoder decoder;
  std::vector<PcKey> keys;
  uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1103515245u + 12345u;
    decoder.Feed(static_cast<uint8_t>(seed >> 16), keys);
    if (keys.size() > 1000) keys.clear();
  }
  decoder.Flush(keys);
  keys.clear();
  decoder.Feed('k', keys);
  EXPECT_EQ(Describe(keys), Describe({Ch('k')}));
}

}  // namespace
}  // namespace host
