// Reading the history entry by entry, from the start or from the end: both
// ways give the same entries, damaged lines and cut-off end, wherever the
// lines fall on the reader's blocks, and stop where the reader stops.
#include "history/history_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "history/history_file.h"
#include "support/wall_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WriteFile;

history::Entry Post(int i, size_t userLength = 3) {
  history::Entry e;
  e.time = "2026-12-24T13:05:09Z";
  e.node = 1 + i % 200;
  e.user = std::string(userLength, static_cast<char>('a' + i % 26));
  e.bytes = "line " + std::to_string(i);
  if (i % 7 == 3) e.removed = 1 + i % 10;
  return e;
}

std::string Line(const history::Entry& e) { return history::Encode(e) + "\n"; }

struct Scan {
  std::vector<std::string> bytes;  // each entry's bytes, in the order handed over
  history::ScanResult result;
};

Scan Forward(const std::string& path, size_t most = SIZE_MAX) {
  Scan s;
  s.result = history::ForEachEntry(path, [&](history::Entry&& e) {
    s.bytes.push_back(e.bytes);
    return s.bytes.size() < most;
  });
  return s;
}

Scan Backward(const std::string& path, size_t most = SIZE_MAX) {
  Scan s;
  s.result = history::ForEachNewestFirst(path, [&](history::Entry&& e) {
    s.bytes.push_back(e.bytes);
    return s.bytes.size() < most;
  });
  return s;
}

class HistoryScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorlith-scan-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    path_ = dir_ + "/vorlith.history.jsonl";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_, path_;
};

TEST_F(HistoryScanTest, BothWaysGiveTheSameEntriesDamagedLinesAndCutOffEnd) {
  // Entries of many lengths, so that lines start and end everywhere on the
  // reader's 64 KiB blocks, with a damaged line, an empty one and one too long
  // to be an entry among them.
  std::string file, expected;
  std::vector<std::string> entries;
  for (int i = 0; i < 3000; ++i) {
    const history::Entry e = Post(i, 1 + (i * 37) % 300);
    file += Line(e);
    entries.push_back(e.bytes);
    if (i == 10) file += "not json\n";
    if (i == 500) file += "\n";
    if (i == 1500) file += Line(Post(i, history::kMaxLineBytes));  // a valid object, but no line of ours
  }
  struct Row {
    const char* what;
    std::string front, back;
    size_t damaged;
    bool cutOff;
  };
  const Row rows[] = {
      {"ending in a line end", "", "", 3, false},
      {"ending in a cut-off line", "", "{\"time\":\"2026-", 3, true},
      {"starting with an empty line", "\n", "", 4, false},
      {"starting with a damaged line, cut off at the end", "{]\n", R"({"time":)", 4, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    WriteFile(path_, r.front + file + r.back);
    const Scan forward = Forward(path_), backward = Backward(path_);
    EXPECT_EQ(entries, forward.bytes);
    EXPECT_EQ(std::vector<std::string>(entries.rbegin(), entries.rend()), backward.bytes);
    for (const Scan* s : {&forward, &backward}) {
      EXPECT_EQ("", s->result.error);
      EXPECT_EQ(r.damaged, s->result.damaged);
      EXPECT_EQ(r.cutOff, s->result.cutOff);
    }
  }
}

TEST_F(HistoryScanTest, SmallFilesAndTheEdgesOfTheFile) {
  const std::string a = Line(Post(1)), b = Line(Post(2));
  struct Row {
    const char* what;
    std::string file;
    std::vector<std::string> oldestFirst;
    size_t damaged;
    bool cutOff;
  };
  const Row rows[] = {
      {"empty", "", {}, 0, false},
      {"one entry", a, {"line 1"}, 0, false},
      {"one entry without its line end", a.substr(0, a.size() - 1), {}, 0, true},
      {"two entries", a + b, {"line 1", "line 2"}, 0, false},
      {"a line end alone", "\n", {}, 1, false},
      {"only line ends", "\n\n\n", {}, 3, false},
      {"an entry after empty lines", "\n\n" + a, {"line 1"}, 2, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    WriteFile(path_, r.file);
    const Scan forward = Forward(path_), backward = Backward(path_);
    EXPECT_EQ(r.oldestFirst, forward.bytes);
    EXPECT_EQ(std::vector<std::string>(r.oldestFirst.rbegin(), r.oldestFirst.rend()), backward.bytes);
    for (const Scan* s : {&forward, &backward}) {
      EXPECT_EQ(r.damaged, s->result.damaged);
      EXPECT_EQ(r.cutOff, s->result.cutOff);
    }
  }
}

TEST_F(HistoryScanTest, TheReaderStopsWhereTheVisitorDoes) {
  std::string file;
  for (int i = 0; i < 100; ++i) file += Line(Post(i));
  WriteFile(path_, file + "cut");
  const Scan newest = Backward(path_, 3);
  EXPECT_EQ((std::vector<std::string>{"line 99", "line 98", "line 97"}), newest.bytes);
  EXPECT_TRUE(newest.result.cutOff);
  const Scan oldest = Forward(path_, 2);
  EXPECT_EQ((std::vector<std::string>{"line 0", "line 1"}), oldest.bytes);
}

TEST_F(HistoryScanTest, NoFileIsEmptyAndALinkIsRefusedBothWays) {
  for (const Scan& s : {Forward(path_), Backward(path_)}) {
    EXPECT_EQ("", s.result.error);
    EXPECT_TRUE(s.bytes.empty());
  }
  WriteFile(dir_ + "/elsewhere", Line(Post(1)));
  ASSERT_EQ(0, symlink((dir_ + "/elsewhere").c_str(), path_.c_str()));
  for (const Scan& s : {Forward(path_), Backward(path_)}) {
    EXPECT_EQ("cannot read " + path_ + ": a symbolic link, not a plain file", s.result.error);
    EXPECT_TRUE(s.bytes.empty());
  }
}

}  // namespace
