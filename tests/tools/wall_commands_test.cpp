// vorlith-node's wall commands as a sysop runs them: the wall as a caller sees
// it (text, ANSI, HTML), the history's views, and taking a line off the wall.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "history/history_file.h"
#include "support/door_process.h"
#include "support/host_files.h"
#include "support/node_tool_run.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;
using testsupport::ToolRun;
using testsupport::WriteFile;

std::string WallText(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

history::Entry Post(const std::string& time, int node, const std::string& user, const std::string& bytes) {
  history::Entry e;
  e.time = time;
  e.node = node;
  e.user = user;
  e.bytes = bytes;
  return e;
}

class WallCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorlith-wallcmd-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    wall_ = dir_ / "wall";
    fs::create_directories(wall_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(wall_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_);
  }

  ToolRun Tool(const std::vector<std::string>& args, const std::string& env = "") {
    return testsupport::RunNodeTool(args, dir_, env);
  }
  fs::path WallFile() const { return wall_ / "vorlith.dat"; }
  fs::path HistoryFile() const { return wall_ / "vorlith.history.jsonl"; }
  void AddToHistory(const history::Entry& e) { ASSERT_EQ("", history::Append(HistoryFile().string(), e)); }

  fs::path dir_, wall_;
};

// --- The wall as a caller sees it.

TEST_F(WallCommandsTest, TextShowsTheLinesCentredWithTheCallersCodesTaken) {
  WriteFile(WallFile(), WallText({"a", "@X0Ehi", "", "twenty-five characters..", "", "", "", "", "", "last"}));
  ToolRun r = Tool({"wall", wall_.string(), "--format", "text"});
  ASSERT_EQ(0, r.code) << r.err;
  const std::vector<std::string> rows = Lines(r.out);
  ASSERT_EQ(11u, rows.size()) << r.out;  // the door's blank line before the wall, then ten
  EXPECT_EQ("", rows[0]);
  EXPECT_EQ(std::string(39, ' ') + "a", rows[1]);
  // The colour code is not shown, but it counts for the centring as the door counts it.
  EXPECT_EQ(std::string(36, ' ') + "hi", rows[2]);
  EXPECT_EQ("", rows[3]);
  EXPECT_EQ(std::string(27, ' ') + "twenty-five characters..", rows[4]);
  EXPECT_EQ(std::string(37, ' ') + "last", rows[10]);
}

TEST_F(WallCommandsTest, ClearScreenInALineLeavesWhatFollowsItAtTheTop) {
  WriteFile(WallFile(), WallText({"one", "two", "three", "go@cls@away", "five", "six", "seven", "eight",
                                  "nine", "ten"}));
  ToolRun r = Tool({"wall", wall_.string(), "--format", "text"});
  ASSERT_EQ(0, r.code) << r.err;
  const std::vector<std::string> rows = Lines(r.out);
  ASSERT_EQ(7u, rows.size()) << r.out;
  EXPECT_EQ("away", rows[0]);
  EXPECT_EQ(std::string(37, ' ') + "five", rows[1]);
  EXPECT_EQ(r.out.find("three"), std::string::npos);
}

// A Ctrl-A, which only a hand-edited wall can hold, is the door's pause: the
// caller gets the prompt, presses a key, and the prompt is erased.
TEST_F(WallCommandsTest, APauseMarkInALineIsPressedThroughAsACallerWould) {
  WriteFile(WallFile(), WallText({"one\x01two", "", "", "", "", "", "", "", "", "last"}));
  ToolRun text = Tool({"wall", wall_.string(), "--format", "text"});
  ASSERT_EQ(0, text.code) << text.err;
  const std::vector<std::string> rows = Lines(text.out);
  ASSERT_EQ(11u, rows.size()) << text.out;
  EXPECT_EQ(std::string(36, ' ') + "onetwo", rows[1]);
  EXPECT_EQ(std::string(37, ' ') + "last", rows[10]);
  ToolRun ansi = Tool({"wall", wall_.string()});
  ASSERT_EQ(0, ansi.code) << ansi.err;
  EXPECT_NE(std::string::npos, ansi.out.find("Pause")) << ansi.out;
  EXPECT_NE(std::string::npos, ansi.out.find("\b \b")) << "the prompt is erased";
  EXPECT_EQ(std::vector<std::string>{"vorlith.dat"}, [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(wall_)) names.push_back(e.path().filename());
    return names;
  }()) << "the visit's drop file or capture goes nowhere";
}

TEST_F(WallCommandsTest, AnsiIsWhatTheCallerReceivesInCp437OrUtf8) {
  WriteFile(WallFile(), WallText({"Caf\x82", "\xdb\xb0", "", "", "", "", "", "", "", ""}));
  ToolRun cp437 = Tool({"wall", wall_.string()});
  ASSERT_EQ(0, cp437.code) << cp437.err;
  // Brown for the odd lines, cyan for the even ones, as the door sends them
  // (the black background went with the blank line before the wall).
  EXPECT_EQ(0u, cp437.out.find("\x1b[0m\x1b[34m \r\n")) << cp437.out;
  EXPECT_NE(std::string::npos, cp437.out.find("\x1b[33mCaf\x82\r\n")) << cp437.out;
  EXPECT_NE(std::string::npos, cp437.out.find("\x1b[36m\xdb\xb0\r\n"));
  ToolRun utf8 = Tool({"wall", wall_.string(), "--format", "ansi", "--utf8"});
  ASSERT_EQ(0, utf8.code) << utf8.err;
  EXPECT_NE(std::string::npos, utf8.out.find("\x1b[33mCaf\u00e9\r\n")) << utf8.out;
  EXPECT_NE(std::string::npos, utf8.out.find("\x1b[36m\u2588\u2591\r\n"));
  EXPECT_EQ(std::string::npos, utf8.out.find('\x82'));
}

// The plain text follows the terminal's locale unless told; the ANSI form
// stays what a caller receives.
TEST_F(WallCommandsTest, TextFollowsTheLocaleUnlessACharsetIsGiven) {
  WriteFile(WallFile(), WallText({"Caf\x82", "", "", "", "", "", "", "", "", ""}));
  struct Case {
    const char* locale;
    std::vector<std::string> more;
    bool utf8;
  };
  const Case cases[] = {
      {"C.UTF-8", {"--format", "text"}, true},
      {"C", {"--format", "text"}, false},
      {"C.UTF-8", {"--format", "text", "--charset", "cp437"}, false},
      {"C", {"--format", "text", "--charset=utf8"}, true},
      {"C", {"--format", "text", "--utf8"}, true},
      {"C.UTF-8", {}, false},  // ANSI
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"wall", wall_.string()};
    args.insert(args.end(), c.more.begin(), c.more.end());
    SCOPED_TRACE(std::string(c.locale) + " " + (c.more.empty() ? "ansi" : c.more.back()));
    ToolRun r = Tool(args, std::string("LC_ALL=") + c.locale);
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(c.utf8 ? "Caf\u00e9" : "Caf\x82")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find(c.utf8 ? "Caf\x82" : "Caf\u00e9")) << r.out;
  }
  ToolRun bad = Tool({"wall", wall_.string(), "--format", "text", "--charset", "latin1"});
  EXPECT_EQ(2, bad.code);
  EXPECT_NE(std::string::npos, bad.err.find("--charset must be utf8 or cp437")) << bad.err;
}

TEST_F(WallCommandsTest, NoWallOrABadOptionIsAClearError) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  const Case cases[] = {
      {{"wall", "WALL"}, 1, "no wall"},
      {{"wall", "WALL", "--format", "pdf"}, 2, "--format"},
      {{"wall", "WALL", "--colour"}, 2, "unknown option --colour"},
      {{"wall", "WALL", "--output"}, 2, "--output needs a value"},
      {{"wall", "/no/such/dir"}, 1, "no directory"},
      {{"history", "WALL", "--last", "0"}, 2, "--last"},
      {{"history", "WALL", "--format", "ansi"}, 2, "--format"},
      {{"history", "WALL", "--utf8"}, 2, "unknown option"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    for (std::string& a : args)
      if (a == "WALL") a = wall_.string();
    SCOPED_TRACE(args[0] + " " + args.back());
    ToolRun r = Tool(args);
    EXPECT_EQ(c.code, r.code);
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
  }
}

// --- The web page.

TEST_F(WallCommandsTest, HtmlEscapesEveryCharacterACallerWrote) {
  const std::vector<std::string> hostile = {
      "<script>alert(1)</script>", "\"><img src=x onerror=alert(1)>", "</pre><h1>x</h1>",
      "Tom & Jerry's \"quote\"", "&lt;already&gt;"};
  std::vector<std::string> wall = hostile;
  wall.resize(10, "");
  WriteFile(WallFile(), WallText(wall));
  AddToHistory(Post("2026-12-24T10:00:00Z", 2, "<b>Eve</b> & \"co\"", "<script>x</script>"));
  ToolRun r = Tool({"wall", wall_.string(), "--format", "html"});
  ASSERT_EQ(0, r.code) << r.err;
  const std::string& page = r.out;
  for (const char* raw : {"<script", "<img", "<h1>x", "</pre><", "<b>", "'s", "\"quote", "&lt;already"})
    EXPECT_EQ(std::string::npos, page.find(raw)) << raw;
  for (const char* escaped :
       {"&lt;script&gt;alert(1)&lt;/script&gt;", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;",
        "&lt;/pre&gt;&lt;h1&gt;x&lt;/h1&gt;", "Tom &amp; Jerry&#39;s &quot;quote&quot;",
        "&amp;lt;already&amp;gt;", "&lt;b&gt;Eve&lt;/b&gt; &amp; &quot;co&quot;"})
    EXPECT_NE(std::string::npos, page.find(escaped)) << escaped;
  EXPECT_EQ(std::string::npos, page.find("<script")) << "no script of its own either";
  EXPECT_EQ(std::string::npos, page.find("src=\""));
  EXPECT_EQ(std::string::npos, page.find("href"));
  EXPECT_NE(std::string::npos, page.find("<meta charset=\"utf-8\">"));
}

TEST_F(WallCommandsTest, HtmlShowsTheLastPostsNewestFirstButNotRemovedOnes) {
  WriteFile(WallFile(), WallText(std::vector<std::string>(10, "x")));
  AddToHistory(Post("2026-12-24T10:00:00Z", 1, "Ann", "first post"));
  AddToHistory(Post("2026-12-24T11:00:00Z", 2, "Bob", "abusive words"));
  AddToHistory(Post("2026-12-24T12:00:00Z", 3, "Cy", "third post"));
  history::Entry removal = Post("2026-12-24T12:30:00Z", 0, "sysop", "abusive words");
  removal.removed = 9;
  AddToHistory(removal);
  ToolRun r = Tool({"wall", wall_.string(), "--format", "html"});
  ASSERT_EQ(0, r.code) << r.err;
  const size_t third = r.out.find("third post"), first = r.out.find("first post");
  ASSERT_NE(std::string::npos, third);
  ASSERT_NE(std::string::npos, first);
  EXPECT_LT(third, first) << "newest first";
  EXPECT_EQ(std::string::npos, r.out.find("abusive")) << "a removed line stays off the public page";
  EXPECT_NE(std::string::npos, r.out.find("<td>2026-12-24T12:00:00Z</td><td>3</td><td>Cy</td>"));
}

TEST_F(WallCommandsTest, OutputReplacesThePageWholeAndLeavesNothingBeside) {
  WriteFile(WallFile(), WallText(std::vector<std::string>(10, "on the page")));
  const fs::path site = dir_ / "site";
  fs::create_directories(site);
  const fs::path page = site / "wall.html";
  WriteFile(page, std::string(100000, 'o'));  // an old page far longer than the new one
  struct stat before {};
  ASSERT_EQ(0, ::stat(page.c_str(), &before));
  ToolRun r = Tool({"wall", wall_.string(), "--format", "html", "--output", page.string()});
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_EQ("", r.out);
  const std::string written = ReadFile(page);
  EXPECT_EQ(0u, written.rfind("<!DOCTYPE html>", 0));
  EXPECT_EQ("</html>\n", written.substr(written.size() - 8));
  EXPECT_EQ(std::string::npos, written.find("ooo"));
  struct stat after {};
  ASSERT_EQ(0, ::stat(page.c_str(), &after));
  EXPECT_NE(before.st_ino, after.st_ino) << "a new file renamed over the old";
  EXPECT_EQ(1, std::distance(fs::directory_iterator(site), fs::directory_iterator{}));

  // Beside the page, what a killed run left and what a live one is writing
  // (it holds its write lock): the next page clears the first only.
  const fs::path stale = site / ".wall.html.Stale1";
  const fs::path live = site / ".wall.html.Live01";
  WriteFile(stale, "<!DOCTYPE html>");
  testsupport::HeldWriteLock liveLock(live);
  ASSERT_TRUE(liveLock.Held());
  r = Tool({"wall", wall_.string(), "--format", "html", "--output", page.string()});
  liveLock.Release();
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_FALSE(fs::exists(stale)) << "a killed run's file was left";
  EXPECT_TRUE(fs::exists(live)) << "a live writer's file was taken";
  fs::remove(live);

  // A directory that cannot be written keeps the old page and says so.
  if (::geteuid() != 0) {
    fs::permissions(site, fs::perms::owner_read | fs::perms::owner_exec);
    ToolRun refused = Tool({"wall", wall_.string(), "--format", "html", "--output", page.string()});
    fs::permissions(site, fs::perms::owner_all);
    EXPECT_EQ(1, refused.code);
    EXPECT_NE(std::string::npos, refused.err.find("cannot write")) << refused.err;
    EXPECT_EQ(written, ReadFile(page));
  }
}

// --- The history.

// A cron job makes the page every few minutes from the day the board is set
// up: before anybody has written, the page says so instead of failing.
TEST_F(WallCommandsTest, HtmlOfAWallNobodyHasWrittenOnYetIsAnEmptyWallsPage) {
  const fs::path page = dir_ / "wall.html";
  ToolRun r = Tool({"wall", wall_.string(), "--format", "html", "--output", page.string()});
  ASSERT_EQ(0, r.code) << r.err;
  EXPECT_EQ("", r.err);
  const std::string written = ReadFile(page);
  EXPECT_EQ(0u, written.rfind("<!DOCTYPE html>", 0)) << written;
  EXPECT_NE(std::string::npos, written.find("Nobody has written on the wall yet.")) << written;
  EXPECT_NE(std::string::npos, written.find("None yet.")) << "no posts either";
  EXPECT_TRUE(fs::is_empty(wall_)) << "the page made nothing in the wall's directory";

  // The terminal views still say there is no wall: a sysop looks there by hand.
  ToolRun text = Tool({"wall", wall_.string(), "--format", "text"});
  EXPECT_EQ(1, text.code);
  EXPECT_NE(std::string::npos, text.err.find("no wall here")) << text.err;
}

TEST_F(WallCommandsTest, HistoryListsPostsNewestFirstInEachFormat) {
  AddToHistory(Post("2026-12-24T10:00:00Z", 1, "Ann", "one"));
  AddToHistory(Post("2026-12-24T11:00:00Z", 2, "Bob", "two \x01"));
  AddToHistory(Post("2026-12-24T12:00:00Z", 3, "Cy", "three"));
  history::Entry removal = Post("2026-12-24T12:30:00Z", 0, "sysop", "one");
  removal.removed = 1;
  AddToHistory(removal);
  // A writer killed mid-line: left out by the views.
  std::ofstream(HistoryFile(), std::ios::app | std::ios::binary) << "{\"time\":\"2026-12-24T13:";

  ToolRun text = Tool({"history", wall_.string(), "--last", "3"});
  ASSERT_EQ(0, text.code) << text.err;
  EXPECT_EQ(
      "2026-12-24T12:30:00Z  removed line 1 by sysop: one\n"
      "2026-12-24T12:00:00Z  node 3  Cy: three\n"
      "2026-12-24T11:00:00Z  node 2  Bob: two \u263a\n",
      text.out);

  ToolRun json = Tool({"history", wall_.string(), "--format", "json"});
  ASSERT_EQ(0, json.code) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(4u, j.size());
  EXPECT_EQ("three", j[1]["line"]);
  EXPECT_EQ("Cy", j[1]["user"]);
  EXPECT_EQ(3, j[1]["node"]);
  EXPECT_EQ(1, j[0]["removed"]);
  EXPECT_EQ("one", j[3]["line"]);

  ToolRun html = Tool({"history", wall_.string(), "--format", "html", "--last", "5"});
  ASSERT_EQ(0, html.code) << html.err;
  EXPECT_NE(std::string::npos, html.out.find("three"));
  EXPECT_EQ(std::string::npos, html.out.find("<td>one</td>")) << "removed";
}

// A history longer than the reader's blocks and the output's buffer, listed
// whole to standard output and to a file, and its newest entries alone: every
// entry once, newest first, nothing cut where the pieces meet.
TEST_F(WallCommandsTest, ALongHistoryIsListedWholeNewestFirst) {
  std::string file;
  constexpr int kEntries = 3000;
  for (int i = 0; i < kEntries; ++i) {
    history::Entry e = Post("2026-12-24T10:00:00Z", 1 + i % 9, std::string(1 + i % 70, 'u'), "post " + std::to_string(i));
    if (i % 100 == 99) {  // the post before it taken off the wall
      e = Post("2026-12-24T10:00:00Z", 0, "sysop", "post " + std::to_string(i - 1));
      e.removed = 2;
    }
    file += history::Encode(e) + "\n";
  }
  WriteFile(HistoryFile(), file);
  ASSERT_GT(file.size(), 3u * 64 * 1024);

  ToolRun json = Tool({"history", wall_.string(), "--format", "json"});
  ASSERT_EQ(0, json.code) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  ASSERT_EQ(static_cast<size_t>(kEntries), j.size());
  for (int i = 0; i < kEntries; ++i) {
    const int n = kEntries - 1 - i;
    ASSERT_EQ("post " + std::to_string(n % 100 == 99 ? n - 1 : n), j[i]["line"]) << i;
  }

  const fs::path listing = dir_ / "listing.html";
  ToolRun html = Tool({"history", wall_.string(), "--format", "html", "--output", listing.string()});
  ASSERT_EQ(0, html.code) << html.err;
  const std::string page = ReadFile(listing);
  EXPECT_EQ(0u, page.rfind("<!DOCTYPE html>", 0));
  EXPECT_EQ("</html>\n", page.substr(page.size() - 8));
  size_t rows = 0;
  for (size_t at = 0; (at = page.find("<tr><td>", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(static_cast<size_t>(kEntries - 2 * (kEntries / 100)), rows) << "removals and the posts they took";
  EXPECT_EQ(std::string::npos, page.find("<td>post 98</td>"));
  EXPECT_NE(std::string::npos, page.find("<td>post 97</td>"));

  ToolRun last = Tool({"history", wall_.string(), "--last", "2"});
  ASSERT_EQ(0, last.code) << last.err;
  EXPECT_EQ(
      "2026-12-24T10:00:00Z  removed line 2 by sysop: post 2998\n"
      "2026-12-24T10:00:00Z  node 2  " + std::string(59, 'u') + ": post 2998\n",
      last.out);
}

// A shared wall's page leaves out a post a removal names by id, also when the
// removal came in before the post (the network keeps no order), and names
// each post's board.
TEST_F(WallCommandsTest, ASharedWallsPagesLeaveOutPostsRemovedByIdWhereverTheRemovalStands) {
  auto shared = [](const std::string& origin, int seq, const std::string& bytes) {
    history::Entry e = Post("2026-12-24T10:00:00Z", 1, "Ann", bytes);
    e.origin = origin;
    e.id = origin + ":" + std::to_string(seq);
    return e;
  };
  history::Entry early = shared("2:1/2", 9, "early removal");
  early.removes = "2:1/3:5";
  AddToHistory(early);  // before the post it removes
  AddToHistory(shared("2:1/3", 5, "taken before it came"));
  AddToHistory(shared("2:1/2", 1, "kept one"));
  AddToHistory(shared("2:1/3", 6, "taken after"));
  history::Entry late = shared("2:1/3", 7, "late removal");
  late.removes = "2:1/3:6";
  AddToHistory(late);
  for (int i = 0; i < 20; ++i) AddToHistory(Post("2026-12-24T11:00:00Z", 2, "Bob", "local " + std::to_string(i)));
  WriteFile(WallFile(), WallText(std::vector<std::string>(10, "on the wall")));

  const std::vector<std::vector<std::string>> commands = {
      {"history", wall_.string(), "--format", "html"},
      {"history", wall_.string(), "--format", "html", "--last", "22"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args.size());
    ToolRun r = Tool(args);
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("<td>kept one</td>"));
    EXPECT_NE(std::string::npos, r.out.find("<th>Board</th>"));
    EXPECT_NE(std::string::npos, r.out.find("<td>2:1/2</td>"));
    EXPECT_EQ(std::string::npos, r.out.find("taken before it came"));
    EXPECT_EQ(std::string::npos, r.out.find("taken after"));
    EXPECT_EQ(std::string::npos, r.out.find("removal</td>"));
  }
  // The wall's page shows the newest ten: none of the shared ones, no board column.
  ToolRun page = Tool({"wall", wall_.string(), "--format", "html"});
  ASSERT_EQ(0, page.code) << page.err;
  EXPECT_NE(std::string::npos, page.out.find("<td>local 19</td>"));
  EXPECT_EQ(std::string::npos, page.out.find("<th>Board</th>"));
}

TEST_F(WallCommandsTest, AnEmptyHistoryListsNothing) {
  ToolRun text = Tool({"history", wall_.string()});
  EXPECT_EQ(0, text.code) << text.err;
  EXPECT_EQ("", text.out);
  ToolRun json = Tool({"history", wall_.string(), "--format", "json"});
  EXPECT_EQ(0, json.code);
  EXPECT_EQ("[]\n", json.out);
}

// --- Taking a line off the wall.

std::vector<std::string> Numbered(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

TEST_F(WallCommandsTest, RemoveKeepsTenLinesWithABlankOnTopAndRecordsItself) {
  for (int n : {1, 4, 10}) {
    SCOPED_TRACE(n);
    WriteFile(WallFile(), WallText(Numbered(10)));
    fs::remove(HistoryFile());
    ToolRun r = Tool({"remove", wall_.string(), std::to_string(n)});
    ASSERT_EQ(0, r.code) << r.err;
    std::vector<std::string> expected = Numbered(10);
    expected.erase(expected.begin() + (n - 1));
    expected.insert(expected.begin(), " ");
    EXPECT_EQ(WallText(expected), ReadFile(WallFile()));

    history::ReadResult h = history::Read(HistoryFile().string());
    ASSERT_EQ(1u, h.entries.size());
    EXPECT_EQ("line " + std::to_string(n), h.entries[0].bytes);
    EXPECT_EQ(n, h.entries[0].removed.value_or(0));
    EXPECT_EQ(0, h.entries[0].node);
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(nullptr, pw);
    EXPECT_EQ(pw->pw_name, h.entries[0].user);
  }
}

TEST_F(WallCommandsTest, RemoveInTheCurrentDirectoryAndWithoutARecord) {
  WriteFile(WallFile(), WallText(Numbered(10)));
  ToolRun r = Tool({"remove", "2"}, "cd " + testsupport::ShellQuote(wall_.string()) + " && VORLITH_HISTORY=off");
  ASSERT_EQ(0, r.code) << r.err;
  std::vector<std::string> expected = Numbered(10);
  expected.erase(expected.begin() + 1);
  expected.insert(expected.begin(), " ");
  EXPECT_EQ(WallText(expected), ReadFile(WallFile()));
  EXPECT_FALSE(fs::exists(HistoryFile()));
}

// The history switch from the config file, the environment over it.
TEST_F(WallCommandsTest, RemoveReadsTheConfigFileUnderTheEnvironment) {
  const std::string conf = (dir_ / "vorlith.conf").string();
  WriteFile(conf, "ComPortNumber=1\nVORLITH_COM1=stdio\nVORLITH_HISTORY=off\n");
  WriteFile(WallFile(), WallText(Numbered(10)));
  ToolRun viaOption = Tool({"remove", wall_.string(), "1", "--config", conf}, "env -u VORLITH_HISTORY");
  ASSERT_EQ(0, viaOption.code) << viaOption.err;
  EXPECT_FALSE(fs::exists(HistoryFile())) << "the file's VORLITH_HISTORY=off";
  ToolRun viaVariable = Tool({"remove", wall_.string(), "1"}, "VORLITH_HISTORY=on VORLITH_CONFIG=" + testsupport::ShellQuote(conf));
  ASSERT_EQ(0, viaVariable.code) << viaVariable.err;
  EXPECT_EQ(1u, history::Read(HistoryFile().string()).entries.size()) << "the environment's VORLITH_HISTORY=on";

  WriteFile(conf, "VORLITH_HISTORY=off\nVORLITH_BOARD=my board\n");
  const std::string before = ReadFile(WallFile());
  ToolRun bad = Tool({"remove", wall_.string(), "1", "--config", conf});
  EXPECT_EQ(2, bad.code);
  EXPECT_EQ(0u, bad.err.find("vorlith-node: " + conf + " line 2: VORLITH_BOARD: must be")) << bad.err;
  EXPECT_EQ(before, ReadFile(WallFile()));
}

TEST_F(WallCommandsTest, RemoveRefusesALineOutsideOneToTenAndChangesNothing) {
  const std::string wall = WallText(Numbered(10));
  WriteFile(WallFile(), wall);
  for (const char* n : {"0", "11", "-1", "x", "", "3.0", "4294967297", " 3"}) {
    SCOPED_TRACE(std::string("N=") + n);
    ToolRun r = Tool({"remove", wall_.string(), n});
    EXPECT_EQ(2, r.code);
    EXPECT_NE(std::string::npos, r.err.find("1 to 10")) << r.err;
    EXPECT_EQ(wall, ReadFile(WallFile()));
    EXPECT_FALSE(fs::exists(HistoryFile()));
  }
  ToolRun none = Tool({"remove"});
  EXPECT_EQ(2, none.code);
  EXPECT_NE(std::string::npos, none.err.find("usage")) << none.err;
}

TEST_F(WallCommandsTest, RemoveWaitsWhileANodeHoldsTheWallsLock) {
  WriteFile(WallFile(), WallText(Numbered(10)));
  // A node in the middle of its store holds the lock on vorlith.lck.
  testsupport::HeldWriteLock nodeLock(wall_ / "vorlith.lck");
  ASSERT_TRUE(nodeLock.Held());

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string tool = VORLITH_BIN_DIR "/vorlith-node";
    ::execl(tool.c_str(), tool.c_str(), "remove", wall_.c_str(), "5", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int status = 0;
  EXPECT_EQ(0, ::waitpid(pid, &status, WNOHANG)) << "remove went on without the lock";
  EXPECT_EQ(WallText(Numbered(10)), ReadFile(WallFile()));

  nodeLock.Release();  // the node's store is done
  bool ended = false;
  for (int i = 0; i < 400 && !ended; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(ended) << "remove did not end once the lock was free";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::string> expected = Numbered(10);
  expected.erase(expected.begin() + 4);
  expected.insert(expected.begin(), " ");
  EXPECT_EQ(WallText(expected), ReadFile(WallFile()));
}

// A removal that fails leaves the directory as it was: no vorlith.lck made
// in a directory with no wall (a mistyped one), none beside a wall it could
// not change; a lock file the doors already use stays.
TEST_F(WallCommandsTest, ARemovalThatFailsLeavesNoLockFileBehind) {
  struct Row {
    const char* what;
    std::string wall;  // "" for none
    bool lockThere;
    const char* says;
  };
  const Row rows[] = {
      {"no wall", "", false, "no wall here"},
      {"a wall of eleven lines", WallText(Numbered(11)), false, "more than ten"},
      {"no wall, the doors' lock file there", "", true, "no wall here"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove_all(wall_);
    fs::create_directories(wall_);
    if (!r.wall.empty()) WriteFile(WallFile(), r.wall);
    if (r.lockThere) WriteFile(wall_ / "vorlith.lck", "");
    ToolRun tool = Tool({"remove", wall_.string(), "3"});
    EXPECT_EQ(1, tool.code);
    EXPECT_NE(std::string::npos, tool.err.find(r.says)) << tool.err;
    EXPECT_EQ(r.lockThere, fs::exists(wall_ / "vorlith.lck"));
    if (!r.wall.empty()) {
      EXPECT_EQ(r.wall, ReadFile(WallFile()));
    }
    EXPECT_FALSE(fs::exists(HistoryFile()));
  }
}

// A hand-edited wall would not come back as it was from the rewrite (a long
// line cut to 255, missing lines made blank): it is left alone.
TEST_F(WallCommandsTest, RemoveLeavesAWallThatIsNotTenLinesOfAtMost255Alone) {
  std::vector<std::string> longLine = Numbered(10);
  longLine[6] = std::string(256, 'L');
  struct Row {
    const char* what;
    std::string wall;
    const char* says;
  };
  const Row rows[] = {
      {"one line of 10 MB", std::string(10 << 20, 'x') + "\r\n", "longer than 255"},
      {"ten lines, one of 256", WallText(longLine), "longer than 255"},
      {"nine lines", WallText(Numbered(9)), "9 lines, not ten"},
      {"an empty file", "", "0 lines, not ten"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    WriteFile(WallFile(), r.wall);
    ToolRun run = Tool({"remove", wall_.string(), "3"});
    EXPECT_EQ(1, run.code);
    EXPECT_NE(std::string::npos, run.err.find(r.says)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("nothing changed")) << run.err;
    EXPECT_EQ(r.wall, ReadFile(WallFile()));
    EXPECT_FALSE(fs::exists(HistoryFile()));
  }
  // Lines of exactly 255 are the door's own.
  std::vector<std::string> full(10, std::string(255, 'F'));
  WriteFile(WallFile(), WallText(full));
  ToolRun run = Tool({"remove", wall_.string(), "3"});
  ASSERT_EQ(0, run.code) << run.err;
  full.erase(full.begin() + 2);
  full.insert(full.begin(), " ");
  EXPECT_EQ(WallText(full), ReadFile(WallFile()));
}

// Whoever can write the wall's directory must not make the tool (run by root
// from cron, perhaps) write, create or read a file elsewhere through a link
// put there, nor hang on a FIFO: each of the wall's files, and the page, is a
// plain file or refused with one line, and nothing changes.
TEST_F(WallCommandsTest, TheWallsFilesAndThePageRefuseLinksFifosAndDirectories) {
  const fs::path secret = dir_ / "secret", nowhere = dir_ / "nowhere";
  const fs::path page = wall_ / "wall.html";
  struct Kind {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* says;
  };
  const Kind kinds[] = {
      {"a symbolic link to a file elsewhere", [&](const fs::path& p) { fs::create_symlink(secret, p); },
       "a symbolic link"},
      {"a symbolic link to nowhere", [&](const fs::path& p) { fs::create_symlink(nowhere, p); }, "a symbolic link"},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(0, ::mkfifo(p.c_str(), 0644)); }, "not a plain file"},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "a directory"},
  };
  struct Use {
    const char* file;
    std::vector<std::string> args;
  };
  const Use uses[] = {
      {"vorlith.dat", {"remove", wall_.string(), "3"}},
      {"vorlith.lck", {"remove", wall_.string(), "3"}},
      {"vorlith.history.jsonl", {"remove", wall_.string(), "3"}},
      {"vorlith.history.jsonl", {"history", wall_.string()}},
      {"vorlith.history.jsonl", {"history", wall_.string(), "--last", "2"}},
      {"vorlith.history.jsonl", {"wall", wall_.string(), "--format", "html"}},
      {"vorlith.dat", {"wall", wall_.string()}},
      {"wall.html", {"wall", wall_.string(), "--format", "html", "--output", page.string()}},
  };
  for (const Use& use : uses) {
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(use.args[0] + " with " + use.file + " " + kind.what);
      fs::remove_all(wall_);
      fs::create_directories(wall_);
      fs::remove(nowhere);
      WriteFile(secret, "secret\n");
      const std::string wall = WallText(Numbered(10));
      if (std::string(use.file) != "vorlith.dat") WriteFile(WallFile(), wall);
      if (std::string(use.file) != "vorlith.history.jsonl") AddToHistory(Post("2026-12-24T13:05:09Z", 1, "Ann", "a"));
      kind.make(wall_ / use.file);
      ToolRun r = Tool(use.args);
      EXPECT_EQ(1, r.code);
      EXPECT_NE(std::string::npos, r.err.find(kind.says)) << r.err;
      EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
      EXPECT_EQ("secret\n", ReadFile(secret));
      EXPECT_FALSE(fs::exists(nowhere));
      if (std::string(use.file) != "vorlith.dat") {
        EXPECT_EQ(wall, ReadFile(WallFile()));
      }
    }
  }
}

TEST_F(WallCommandsTest, RemoveLeavesAWallOfMoreThanTenLinesAlone) {
  const std::string wall = WallText(Numbered(11));
  WriteFile(WallFile(), wall);
  ToolRun r = Tool({"remove", wall_.string(), "3"});
  EXPECT_EQ(1, r.code);
  EXPECT_NE(std::string::npos, r.err.find("more than ten")) << r.err;
  EXPECT_EQ(wall, ReadFile(WallFile()));
  EXPECT_FALSE(fs::exists(HistoryFile()));
}

}  // namespace
