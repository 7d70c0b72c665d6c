// The history file on its own: what a reader makes of a file a killed writer
// left behind, which lines are entries, and exact round trips of the bytes.
#include "history/history_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/wall_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

class HistoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorlith-history-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    path_ = dir_ + "/vorlith.history.jsonl";
  }
  void TearDown() override { fs::remove_all(dir_); }

  static history::Entry Post(const std::string& bytes, int node = 1) {
    history::Entry e;
    e.time = "2026-12-24T13:05:09Z";
    e.node = node;
    e.user = "Ann";
    e.bytes = bytes;
    return e;
  }

  std::string dir_, path_;
};

TEST_F(HistoryFileTest, ACutOffLastLineIsLeftOutAndTheNextAppendCutsItAway) {
  ASSERT_EQ("", history::Append(path_, Post("one")));
  ASSERT_EQ("", history::Append(path_, Post("two")));
  const std::string whole = ReadFile(path_);
  // A writer killed in the middle of its line: every cut of the third entry.
  const std::string third = history::Encode(Post("three")) + "\n";
  for (size_t cut = 1; cut < third.size(); ++cut) {
    SCOPED_TRACE(cut);
    WriteFile(path_, whole + third.substr(0, cut));
    history::ReadResult r = history::Read(path_);
    EXPECT_EQ("", r.error);
    ASSERT_EQ(2u, r.entries.size());
    EXPECT_EQ("one", r.entries[0].bytes);
    EXPECT_EQ("two", r.entries[1].bytes);
    EXPECT_TRUE(r.cutOff);
    EXPECT_EQ(0u, r.damaged);
  }
  ASSERT_EQ("", history::Append(path_, Post("four")));
  EXPECT_EQ(whole + history::Encode(Post("four")) + "\n", ReadFile(path_));
  history::ReadResult r = history::Read(path_);
  EXPECT_FALSE(r.cutOff);
  ASSERT_EQ(3u, r.entries.size());
  EXPECT_EQ("four", r.entries[2].bytes);
}

TEST_F(HistoryFileTest, AFileOfOnlyACutOffLineIsEmptyAndAppendStartsItAfresh) {
  WriteFile(path_, "{\"time\":\"2026-");
  EXPECT_TRUE(history::Read(path_).entries.empty());
  ASSERT_EQ("", history::Append(path_, Post("first")));
  EXPECT_EQ(history::Encode(Post("first")) + "\n", ReadFile(path_));
}

// Whoever can write the wall's directory must not make the door (run as root,
// perhaps) append to a file elsewhere, create one there, or hang on a FIFO.
TEST_F(HistoryFileTest, NoFileIsAnEmptyHistoryAndAnythingButAPlainFileIsRefused) {
  history::ReadResult none = history::Read(path_);
  EXPECT_EQ("", none.error);
  EXPECT_TRUE(none.entries.empty());

  const std::string secret = dir_ + "/elsewhere", nowhere = dir_ + "/nowhere";
  struct Row {
    const char* what;
    std::function<void()> make;
    const char* words;
  };
  const Row rows[] = {
      {"a symbolic link to a file elsewhere", [&] { fs::create_symlink(secret, path_); }, "a symbolic link, not a plain file"},
      {"a symbolic link to nowhere", [&] { fs::create_symlink(nowhere, path_); }, "a symbolic link, not a plain file"},
      {"a FIFO", [&] { ASSERT_EQ(0, mkfifo(path_.c_str(), 0644)); }, "not a plain file"},
      {"a directory", [&] { ASSERT_EQ(0, mkdir(path_.c_str(), 0755)); }, "a directory, not a plain file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(path_);
    WriteFile(secret, "secret\n");
    r.make();
    EXPECT_EQ("cannot read " + path_ + ": " + r.words, history::Read(path_).error);
    EXPECT_EQ("cannot write " + path_ + ": " + r.words, history::Append(path_, Post("x")));
    EXPECT_EQ("secret\n", ReadFile(secret));
    EXPECT_FALSE(fs::exists(nowhere));
  }
}

TEST_F(HistoryFileTest, ANewHistoryIsAPlainFile0644LessUmask) {
  const mode_t old = umask(022);
  ASSERT_EQ("", history::Append(path_, Post("x")));
  umask(old);
  struct stat st;
  ASSERT_EQ(0, lstat(path_.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(0644u, st.st_mode & 07777);
}

TEST_F(HistoryFileTest, OnlyObjectsWithEveryFieldOfTheRightTypeAreEntries) {
  const char* const notEntries[] = {
      "",
      "[]",
      "\"text\"",
      "{\"time\":\"t\",\"node\":1,\"user\":\"u\"}",                         // no bytes
      "{\"node\":1,\"user\":\"u\",\"bytes\":\"41\"}",                        // no time
      "{\"time\":\"t\",\"user\":\"u\",\"bytes\":\"41\"}",                    // no node
      "{\"time\":\"t\",\"node\":1,\"bytes\":\"41\"}",                        // no user
      "{\"time\":\"t\",\"node\":\"1\",\"user\":\"u\",\"bytes\":\"41\"}",     // node a string
      "{\"time\":\"t\",\"node\":1.5,\"user\":\"u\",\"bytes\":\"41\"}",       // node not whole
      "{\"time\":\"t\",\"node\":256,\"user\":\"u\",\"bytes\":\"41\"}",       // no such node
      "{\"time\":\"t\",\"node\":-1,\"user\":\"u\",\"bytes\":\"41\"}",
      "{\"time\":1,\"node\":1,\"user\":\"u\",\"bytes\":\"41\"}",             // time a number
      "{\"time\":\"t\",\"node\":1,\"user\":[],\"bytes\":\"41\"}",
      "{\"time\":\"t\",\"node\":1,\"user\":\"u\",\"bytes\":\"414\"}",        // odd hex
      "{\"time\":\"t\",\"node\":1,\"user\":\"u\",\"bytes\":\"4g\"}",         // not hex
      "{\"time\":\"t\",\"node\":1,\"user\":\"u\",\"bytes\":\"41\",\"removed\":0}",
      "{\"time\":\"t\",\"node\":1,\"user\":\"u\",\"bytes\":\"41\",\"removed\":11}",
      "{\"time\":\"t\",\"node\":1,\"user\":\"u\",\"bytes\":\"41\",\"removed\":\"3\"}",
      "{\"time\":\"t\",\"node\":1,\"user\":\"u\",\"bytes\":\"41\"",          // not closed
      "{\"time\":\"t\",\"node\":1,\"user\":\"\xff\",\"bytes\":\"41\"}",      // not UTF-8
  };
  for (const char* line : notEntries) {
    SCOPED_TRACE(line);
    history::Entry e;
    EXPECT_FALSE(history::Decode(line, e));
  }
  // Between good lines each counts as damaged and the rest is read.
  std::string text = history::Encode(Post("a")) + "\n";
  for (const char* line : notEntries) text += std::string(line) + "\n";
  text += history::Encode(Post("b")) + "\n";
  WriteFile(path_, text);
  history::ReadResult r = history::Read(path_);
  ASSERT_EQ(2u, r.entries.size());
  EXPECT_EQ("b", r.entries[1].bytes);
  EXPECT_EQ(std::size(notEntries), r.damaged);
}

TEST_F(HistoryFileTest, EveryByteAndAnyUserNameComeBackExactly) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  history::Entry post = Post(all, 255);
  post.user = "\"quoted\" \\ back\nslash <b>&";
  history::Entry removal = Post("x\r\ny", 0);
  removal.removed = 10;
  ASSERT_EQ("", history::Append(path_, post));
  ASSERT_EQ("", history::Append(path_, removal));
  const std::string text = ReadFile(path_);
  EXPECT_EQ(2, testsupport::CountOf(text, "\n")) << "one object a line, whatever the line holds";
  history::ReadResult r = history::Read(path_);
  ASSERT_EQ(2u, r.entries.size());
  EXPECT_EQ(all, r.entries[0].bytes);
  EXPECT_EQ(post.user, r.entries[0].user);
  EXPECT_EQ(255, r.entries[0].node);
  EXPECT_FALSE(r.entries[0].removed.has_value());
  EXPECT_EQ("x\r\ny", r.entries[1].bytes);
  EXPECT_EQ(10, r.entries[1].removed.value_or(0));
}

TEST(HistoryTime, IsUtcIso8601WithSeconds) {
  EXPECT_EQ("1970-01-01T00:00:00Z", history::IsoTime(0));
  EXPECT_EQ("2026-12-24T13:05:09Z", history::IsoTime(1798117509));
}

}  // namespace
