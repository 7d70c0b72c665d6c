// DOS text files, record files and the companion-file lock on the host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dosfile.h"
#include "platform/program.h"
#include "support/host_files.h"
#include "support/test_machine.h"

namespace fs = std::filesystem;
using platform::TextFile;

namespace {

bool RunningAsRoot() { return geteuid() == 0; }

// Access checks do not apply to root, so as root the check runs in a child
// process that has given up root for the nobody user.
void AsUnprivileged(const fs::path& root, const std::function<void()>& check) {
  if (!RunningAsRoot()) {
    check();
    return;
  }
  chmod(root.c_str(), 0755);
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
    check();
    std::fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged check crashed";
  EXPECT_NE(WEXITSTATUS(status), 3) << "could not become the nobody user";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged check failed (its messages are above)";
}

class DosFileTest : public ::testing::Test {
 protected:
  DosFileTest() : root_(MakeRoot()), machine_(Config(root_)) {}
  ~DosFileTest() override {
    // Read-only directories made by a test must be writable again to go.
    for (auto& entry : fs::recursive_directory_iterator(root_)) {
      if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    }
    fs::remove_all(root_);
  }

  static fs::path MakeRoot() {
    std::string pattern = (fs::temp_directory_path() / "dosfile.XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    return fs::path(pattern);
  }
  static platform::MachineConfig Config(const fs::path& root) {
    platform::MachineConfig config;
    config.currentDir = root.string();
    return config;
  }

  void Put(const std::string& name, const std::string& content) {
    std::ofstream(root_ / name, std::ios::binary) << content;
  }
  std::string Get(const std::string& name) const { return testsupport::ReadFile(root_ / name); }
  std::set<std::string> Listing(const fs::path& dir) const {
    std::set<std::string> names;
    for (auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  }
  std::set<std::string> Listing() const { return Listing(root_); }

  fs::path root_;
  testsupport::TestMachine machine_;
};

// --- Reading text.

TEST_F(DosFileTest, ReadLnEndsLinesAtCrLfLfOrCrAndStopsAtCtrlZ) {
  struct Row {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
  };
  const std::string longLine(300, 'a');
  const std::string nearBufferEnd(127, 'b');  // CR is byte 127, its LF the first of the next buffer
  const Row rows[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF, last line unended", "one\ntwo", {"one", "two"}},
      {"lone CR", "one\rtwo\r", {"one", "two"}},
      {"CR then CR LF, empty lines", "one\r\r\ntwo\n\n", {"one", "", "two", ""}},
      {"Ctrl-Z at a line start", std::string("one\r\n\x1Atwo\r\n"), {"one"}},
      {"Ctrl-Z inside a line", std::string("on\x1A" "e\r\n"), {"on"}},
      {"Ctrl-Z right after CR", std::string("one\r\x1A\n"), {"one"}},
      {"long line cut to 255", longLine + "\r\nnext\r\n", {std::string(255, 'a'), "next"}},
      {"CR LF split across the buffer", nearBufferEnd + "\r\nc", {nearBufferEnd, "c"}},
      {"empty file", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Put("wall.dat", row.content);
    TextFile f;
    platform::Assign(f, "WALL.DAT");
    ASSERT_EQ(platform::Reset(f), 0);
    EXPECT_EQ(platform::Eof(f), row.lines.empty());
    std::string line;
    for (const std::string& expected : row.lines) {
      ASSERT_EQ(platform::ReadLn(f, line), 0);
      EXPECT_EQ(line, expected);
    }
    EXPECT_TRUE(platform::Eof(f));
    for (int pastEnd = 0; pastEnd < 2; ++pastEnd) {
      line = "stale";
      EXPECT_EQ(platform::ReadLn(f, line), 0);
      EXPECT_EQ(line, "");
    }
    EXPECT_EQ(platform::Close(f), 0);
  }
}

TEST_F(DosFileTest, ResetOfAnOpenFileStartsAgainAtTheTop) {
  Put("wall.dat", "first\r\nsecond\r\n");
  TextFile f;
  platform::Assign(f, "wall.dat");
  ASSERT_EQ(platform::Reset(f), 0);
  std::string line;
  ASSERT_EQ(platform::ReadLn(f, line), 0);
  ASSERT_EQ(platform::ReadLn(f, line), 0);
  ASSERT_EQ(line, "second");
  ASSERT_EQ(platform::Reset(f), 0);
  ASSERT_EQ(platform::ReadLn(f, line), 0);
  EXPECT_EQ(line, "first");
  EXPECT_EQ(platform::Close(f), 0);
}

// --- Writing text.

TEST_F(DosFileTest, RewriteLeavesTheOldFileWholeUntilClose) {
  Put("Wall.dat", "old line\r\n");
  TextFile f;
  platform::Assign(f, ".\\WALL.DAT");
  ASSERT_EQ(platform::Rewrite(f), 0);
  const std::string text(150, 'n');  // more than the buffer: bytes have left it
  ASSERT_EQ(platform::WriteLn(f, text), 0);

  EXPECT_EQ(Get("Wall.dat"), "old line\r\n");
  std::set<std::string> during = Listing();
  ASSERT_EQ(during.size(), 2u);
  EXPECT_TRUE(during.begin()->starts_with(".Wall.dat.")) << *during.begin();

  ASSERT_EQ(platform::Close(f), 0);
  EXPECT_EQ(Get("Wall.dat"), text + "\r\n");
  EXPECT_EQ(Listing(), std::set<std::string>{"Wall.dat"});
}

TEST_F(DosFileTest, RewriteKeepsTheOldModeAndGivesANewFile0644LessUmask) {
  const mode_t savedMask = umask(027);
  Put("kept.dat", "old");
  chmod((root_ / "kept.dat").c_str(), 0604);
  for (const char* name : {"kept.dat", "new.dat"}) {
    TextFile f;
    platform::Assign(f, name);
    ASSERT_EQ(platform::Rewrite(f), 0);
    ASSERT_EQ(platform::Write(f, "text"), 0);
    ASSERT_EQ(platform::Close(f), 0);
  }
  umask(savedMask);
  struct stat st;
  ASSERT_EQ(stat((root_ / "kept.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  ASSERT_EQ(stat((root_ / "new.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A rewrite is a new file renamed over the old one; it keeps the old one's group (and,
// for root, its owner), or a page read by the web server's group turns unreadable to it.
// Giving the new file an owner clears its set-group-ID bit, so the old mode must be put
// back after the owner: root's run shows the order with a set-group-ID file (another
// user's own writes clear that bit, so its run keeps to the permission bits).
TEST_F(DosFileTest, RewriteKeepsTheOldOwnerGroupAndMode) {
  const bool root = geteuid() == 0;
  // Root gives any owner and group; another user the groups it is in, its own
  // one when it has no other.
  const uid_t owner = root ? 23456 : geteuid();
  gid_t group = root ? 12345 : getegid();
  if (!root) {
    std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    auto it = std::find_if(groups.begin(), groups.end(), [](gid_t g) { return g != getegid(); });
    if (it != groups.end()) group = *it;
  }
  const mode_t mode = root ? 02750 : 0640;
  Put("page.dat", "old");
  ASSERT_EQ(chown((root_ / "page.dat").c_str(), owner, group), 0) << std::strerror(errno);
  ASSERT_EQ(chmod((root_ / "page.dat").c_str(), mode), 0) << std::strerror(errno);
  TextFile f;
  platform::Assign(f, "page.dat");
  ASSERT_EQ(platform::Rewrite(f), 0);
  ASSERT_EQ(platform::Write(f, "new"), 0);
  ASSERT_EQ(platform::Close(f), 0);
  struct stat st;
  ASSERT_EQ(stat((root_ / "page.dat").c_str(), &st), 0);
  EXPECT_EQ(Get("page.dat"), "new");
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_mode & 07777, mode);
}

// A text file (the wall, the capture file) and the lock are plain files of
// their directory or nothing: whoever can write the directory must not make
// the door write, create or read a file elsewhere through a link, nor hang it
// on a FIFO. Each opening is refused with access denied and changes nothing.
TEST_F(DosFileTest, TextFilesAndTheLockRefuseLinksFifosAndDirectories) {
  struct Kind {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const fs::path secret = root_ / "elsewhere" / "secret";
  const fs::path nowhere = root_ / "elsewhere" / "nowhere";
  const Kind kinds[] = {
      {"a symbolic link to a file elsewhere", [&](const fs::path& p) { fs::create_symlink(secret, p); }},
      {"a symbolic link to nowhere", [&](const fs::path& p) { fs::create_symlink(nowhere, p); }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }},
  };
  struct Op {
    const char* what;
    std::function<int(const char*)> open;
  };
  const Op ops[] = {
      {"Reset", [](const char* name) {
         TextFile f;
         platform::Assign(f, name);
         return platform::Reset(f);
       }},
      {"Rewrite", [](const char* name) {
         TextFile f;
         platform::Assign(f, name);
         int err = platform::Rewrite(f);
         if (err == 0) {
           platform::WriteLn(f, "written");
           platform::Close(f);
         }
         return err;
       }},
      {"Append", [](const char* name) {
         TextFile f;
         platform::Assign(f, name);
         int err = platform::Append(f);
         if (err == 0) {
           platform::WriteLn(f, "written");
           platform::Close(f);
         }
         return err;
       }},
      {"the lock", [](const char* name) {
         platform::FileLock lock;
         return lock.Acquire(name, 0);
       }},
  };
  for (const Kind& kind : kinds) {
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(op.what) + " of " + kind.what);
      fs::remove_all(root_ / "elsewhere");
      fs::remove_all(root_ / "wall.dat");
      fs::create_directories(root_ / "elsewhere");
      Put("elsewhere/secret", "secret\r\n");
      kind.make(root_ / "wall.dat");
      EXPECT_EQ(op.open("wall.dat"), 5);
      EXPECT_EQ(Get("elsewhere/secret"), "secret\r\n");
      EXPECT_FALSE(fs::exists(nowhere)) << "created through the link";
      EXPECT_EQ(Listing(), (std::set<std::string>{"elsewhere", "wall.dat"})) << "a temporary file left";
    }
  }
}

// The BBS's records are the exception: a sysop's link to a record is kept and
// the record replaced where it lies.
TEST_F(DosFileTest, CreatedRecordsThroughASymlinkReplaceTheFileItLeadsTo) {
  fs::create_directories(root_ / "real");
  Put("real/RODIVO.1", "old!");
  fs::create_symlink(root_ / "real" / "RODIVO.1", root_ / "RODIVO.1");
  platform::RecordFile f;
  ASSERT_EQ(platform::CreateRecords(f, "rodivo.1", 4), 0);
  ASSERT_EQ(platform::WriteRecord(f, "new!"), 0);
  ASSERT_EQ(platform::CloseRecords(f), 0);
  EXPECT_TRUE(fs::is_symlink(root_ / "RODIVO.1"));
  EXPECT_EQ(Get("real/RODIVO.1"), "new!");
  platform::RecordFile page;
  EXPECT_EQ(platform::CreateRecordsAtHostPath(page, (root_ / "RODIVO.1").string(), 4, /*followLink=*/false), 5)
      << "unless the link is refused";
}

TEST_F(DosFileTest, ALockFileMadeAnewIsAPlainFile0644LessUmask) {
  const mode_t old = umask(027);
  {
    platform::FileLock lock;
    ASSERT_EQ(lock.Acquire("wall.lck", 0), 0);
  }
  umask(old);
  struct stat st;
  ASSERT_EQ(lstat((root_ / "wall.lck").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A write that fails part-way (here: the file size limit) must not let the
// half-written file replace the old one, and must say so.
TEST_F(DosFileTest, AFailedWriteKeepsTheOldFileAndReportsWriteFault) {
  Put("wall.dat", "old line\r\n");
  int results[2];
  ASSERT_EQ(pipe(results), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(results[0]);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    TextFile f;
    platform::Assign(f, "wall.dat");
    int codes[4] = {platform::Rewrite(f), platform::Write(f, std::string(200, 'x')),
                    platform::Write(f, "more"), platform::Close(f)};
    ssize_t ignored = write(results[1], codes, sizeof codes);
    (void)ignored;
    _exit(0);
  }
  close(results[1]);
  int codes[4] = {-1, -1, -1, -1};
  EXPECT_EQ(read(results[0], codes, sizeof codes), static_cast<ssize_t>(sizeof codes));
  close(results[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(codes[0], 0) << "Rewrite";
  EXPECT_EQ(codes[1], 101) << "Write past the limit";
  EXPECT_EQ(codes[2], 101) << "Write after the failure";
  EXPECT_EQ(codes[3], 101) << "Close";
  EXPECT_EQ(Get("wall.dat"), "old line\r\n");
  EXPECT_EQ(Listing(), std::set<std::string>{"wall.dat"});
}

TEST_F(DosFileTest, AppendCreatesTheFileThenWritesAtItsEnd) {
  for (const char* line : {"one", "two"}) {
    TextFile f;
    platform::Assign(f, "NVCAP1.CAP");
    ASSERT_EQ(platform::Append(f), 0);
    ASSERT_EQ(platform::WriteLn(f, line), 0);
    ASSERT_EQ(platform::Close(f), 0);
  }
  EXPECT_EQ(Get("NVCAP1.CAP"), "one\r\ntwo\r\n");
  EXPECT_EQ(Listing(), std::set<std::string>{"NVCAP1.CAP"});
}

TEST_F(DosFileTest, AppendWritesOverATrailingEndMarkSoTheNewLineCanBeRead) {
  Put("wall.dat", std::string("old\r\n\x1A"));
  TextFile f;
  platform::Assign(f, "wall.dat");
  ASSERT_EQ(platform::Append(f), 0);
  ASSERT_EQ(platform::WriteLn(f, "new"), 0);
  ASSERT_EQ(platform::Close(f), 0);
  EXPECT_EQ(Get("wall.dat"), "old\r\nnew\r\n");
}

TEST_F(DosFileTest, BytesReachTheDiskWhenThe128ByteBufferFillsAndAtClose) {
  TextFile f;
  platform::Assign(f, "cap.cap");
  ASSERT_EQ(platform::Append(f), 0);
  std::string all;
  for (int i = 0; i < 143; ++i) all.push_back(static_cast<char>('A' + i % 26));

  ASSERT_EQ(platform::Write(f, all.substr(0, 100)), 0);
  EXPECT_EQ(Get("cap.cap"), "");
  ASSERT_EQ(platform::Write(f, all.substr(100, 28)), 0);
  EXPECT_EQ(Get("cap.cap"), all.substr(0, 128));
  ASSERT_EQ(platform::Write(f, all.substr(128, 10)), 0);
  EXPECT_EQ(Get("cap.cap"), all.substr(0, 128));
  ASSERT_EQ(platform::Flush(f), 0);
  EXPECT_EQ(Get("cap.cap"), all.substr(0, 138));
  ASSERT_EQ(platform::Write(f, all.substr(138)), 0);
  ASSERT_EQ(platform::Close(f), 0);
  EXPECT_EQ(Get("cap.cap"), all);
}

// --- Errors.

TEST_F(DosFileTest, OperationsInTheWrongModeAreRefused) {
  Put("in.txt", "line\r\n");
  TextFile closed, input, output, unassigned;
  platform::Assign(closed, "in.txt");
  platform::Assign(input, "in.txt");
  ASSERT_EQ(platform::Reset(input), 0);
  platform::Assign(output, "out.txt");
  ASSERT_EQ(platform::Rewrite(output), 0);
  std::string line;
  struct Row {
    const char* what;
    std::function<int()> op;
    int err;
  };
  const Row rows[] = {
      {"ReadLn of a closed file", [&] { return platform::ReadLn(closed, line); }, 103},
      {"Write to a closed file", [&] { return platform::Write(closed, "x"); }, 103},
      {"Flush of a closed file", [&] { return platform::Flush(closed); }, 103},
      {"Close of a closed file", [&] { return platform::Close(closed); }, 103},
      {"Write to an input file", [&] { return platform::Write(input, "x"); }, 105},
      {"WriteLn to an input file", [&] { return platform::WriteLn(input, "x"); }, 105},
      {"Flush of an input file", [&] { return platform::Flush(input); }, 105},
      {"ReadLn of an output file", [&] { return platform::ReadLn(output, line); }, 104},
      {"Reset of an unassigned file", [&] { return platform::Reset(unassigned); }, 102},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.op(), row.err);
  }
  // The refusals changed nothing: the input still reads, the output still writes.
  ASSERT_EQ(platform::ReadLn(input, line), 0);
  EXPECT_EQ(line, "line");
  EXPECT_EQ(platform::Close(input), 0);
  EXPECT_EQ(platform::Close(output), 0);
  EXPECT_EQ(Get("out.txt"), "");
}

TEST_F(DosFileTest, OpeningFailsWithTheDosErrorOfTheCause) {
  fs::create_directories(root_ / "Sub");
  platform::RecordFile records;
  struct Row {
    const char* what;
    std::function<int(TextFile&)> op;
    const char* name;
    int err;
  };
  const auto reset = [](TextFile& f) { return platform::Reset(f); };
  const auto rewrite = [](TextFile& f) { return platform::Rewrite(f); };
  const auto append = [](TextFile& f) { return platform::Append(f); };
  const std::string longName = std::string(300, 'L') + ".txt";  // past the host's name limit
  const Row rows[] = {
      {"Reset of a missing file", reset, "missing.txt", 2},
      {"Reset in a missing directory", reset, "nodir\\x.txt", 3},
      {"Rewrite in a missing directory", rewrite, "nodir\\x.txt", 3},
      {"Append in a missing directory", append, "nodir\\x.txt", 3},
      {"Reset of a directory", reset, "sub", 5},
      {"Rewrite of a directory", rewrite, "SUB", 5},
      {"Append to a directory", append, "sub", 5},
      {"Reset on an unset drive", reset, "Q:\\x.txt", 3},
      {"Reset of a name too long for the host", reset, longName.c_str(), 3},
      {"Rewrite of a name too long for the host", rewrite, longName.c_str(), 3},
      {"Append of a name too long for the host", append, longName.c_str(), 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TextFile f;
    platform::Assign(f, row.name);
    EXPECT_EQ(row.op(f), row.err);
    EXPECT_EQ(platform::Close(f), 103);  // nothing was left open
  }
  EXPECT_EQ(platform::OpenRecords(records, "config.1", 16, platform::Sharing::DenyNone), 2);
  EXPECT_EQ(platform::OpenRecords(records, "nodir\\config.1", 16, platform::Sharing::DenyNone), 3);
  EXPECT_EQ(platform::CreateRecords(records, "nodir\\rodivo.1", 16), 3);
  EXPECT_EQ(Listing(), std::set<std::string>{"Sub"});
}

// With every descriptor in use, each way of opening a file says so with 4 and
// leaves nothing behind.
TEST_F(DosFileTest, NoFreeDescriptorIsTooManyOpenFiles) {
  Put("wall.dat", "old\r\n");
  Put("CONFIG.1", "abcd");
  int results[2];
  ASSERT_EQ(pipe(results), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(results[0]);
    const int next = dup(0);  // the lowest free descriptor
    close(next);
    struct rlimit limit = {static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
    setrlimit(RLIMIT_NOFILE, &limit);
    TextFile reset, rewrite, append;
    platform::Assign(reset, "wall.dat");
    platform::Assign(rewrite, "wall.dat");
    platform::Assign(append, "wall.dat");
    platform::RecordFile opened, created;
    platform::FileLock lock;
    int codes[6] = {platform::Reset(reset),
                    platform::Rewrite(rewrite),
                    platform::Append(append),
                    platform::OpenRecords(opened, "CONFIG.1", 4, platform::Sharing::DenyNone, true),
                    platform::CreateRecords(created, "CONFIG.1", 4),
                    lock.Acquire("vorlith.lck", 0)};
    ssize_t ignored = write(results[1], codes, sizeof codes);
    (void)ignored;
    _exit(0);
  }
  close(results[1]);
  int codes[6] = {-1, -1, -1, -1, -1, -1};
  EXPECT_EQ(read(results[0], codes, sizeof codes), static_cast<ssize_t>(sizeof codes));
  close(results[0]);
  waitpid(child, nullptr, 0);
  const char* what[6] = {"Reset", "Rewrite", "Append", "OpenRecords", "CreateRecords", "FileLock"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(codes[i], 4) << what[i];
  EXPECT_EQ(Get("wall.dat"), "old\r\n");
  EXPECT_EQ(Listing(), (std::set<std::string>{"CONFIG.1", "wall.dat"}));
}

TEST_F(DosFileTest, ReadOnlyPlacesAreAccessDenied) {
  fs::create_directories(root_ / "ro");
  Put("ro/wall.dat", "old\r\n");
  Put("locked.dat", "old\r\n");
  chmod((root_ / "locked.dat").c_str(), 0444);
  chmod((root_ / "ro").c_str(), 0555);
  const auto rewrite = [](TextFile& f) { return platform::Rewrite(f); };
  const auto append = [](TextFile& f) { return platform::Append(f); };
  struct Row {
    const char* what;
    std::function<int(TextFile&)> op;
    const char* name;
  };
  const Row rows[] = {
      {"Rewrite in a read-only directory", rewrite, "ro\\wall.dat"},
      {"Rewrite of a new file there", rewrite, "ro\\new.dat"},
      {"Append of a new file there", append, "ro\\new.dat"},
      {"Rewrite of a read-only file", rewrite, "locked.dat"},
      {"Append to a read-only file", append, "locked.dat"},
  };
  AsUnprivileged(root_, [&] {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      TextFile f;
      platform::Assign(f, row.name);
      EXPECT_EQ(row.op(f), 5);
    }
    platform::RecordFile records;
    EXPECT_EQ(platform::CreateRecords(records, "ro\\rodivo.1", 4), 5);
  });
  EXPECT_EQ(Get("ro/wall.dat"), "old\r\n");
  EXPECT_EQ(Get("locked.dat"), "old\r\n");
  EXPECT_EQ(Listing(root_ / "ro"), std::set<std::string>{"wall.dat"});
}

TEST_F(DosFileTest, IoCheckStopsTheProgramWithTheErrorNumber) {
  bool beforeStop = false, afterStop = false;
  int code = platform::RunProgram([&] {
    platform::IoCheck(0, "Reset", "WALL.DAT");
    beforeStop = true;
    platform::IoCheck(2, "Reset", "WALL.DAT");
    afterStop = true;
  });
  EXPECT_EQ(code, 2);
  EXPECT_TRUE(beforeStop);
  EXPECT_FALSE(afterStop);
}

// --- Record files.

TEST_F(DosFileTest, RecordsAreReadWholeOrNotAtAll) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) bytes.push_back(static_cast<char>(i));
  Put("CONFIG.1", bytes);
  platform::RecordFile f;
  ASSERT_EQ(platform::OpenRecords(f, "config.1", 16, platform::Sharing::DenyNone), 0);
  char record[16];
  ASSERT_EQ(platform::ReadRecord(f, record), 0);
  EXPECT_EQ(std::string(record, 16), bytes.substr(0, 16));
  ASSERT_EQ(platform::ReadRecord(f, record), 0);
  EXPECT_EQ(std::string(record, 16), bytes.substr(16, 16));
  std::memset(record, 0x55, sizeof record);
  EXPECT_EQ(platform::ReadRecord(f, record), 100);  // 8 bytes left
  EXPECT_EQ(std::string(record, 16), std::string(16, 0x55));
  EXPECT_EQ(platform::CloseRecords(f), 0);
  EXPECT_EQ(Get("CONFIG.1"), bytes);
}

TEST_F(DosFileTest, AFileShorterThanOneRecordIsAShortRead) {
  Put("RODIVO.1", std::string(10, 'r'));
  platform::RecordFile f;
  ASSERT_EQ(platform::OpenRecords(f, "RODIVO.1", 16, platform::Sharing::Compatibility), 0);
  char record[16];
  std::memset(record, 0x55, sizeof record);
  EXPECT_EQ(platform::ReadRecord(f, record), 100);
  EXPECT_EQ(std::string(record, 16), std::string(16, 0x55));
  EXPECT_EQ(platform::CloseRecords(f), 0);
}

TEST_F(DosFileTest, CreatedRecordsReplaceTheOldFileAtClose) {
  Put("RODIVO.1", "the old drop file");
  platform::RecordFile f;
  ASSERT_EQ(platform::CreateRecords(f, "rodivo.1", 4), 0);
  ASSERT_EQ(platform::WriteRecord(f, "abcd"), 0);
  ASSERT_EQ(platform::WriteRecord(f, "efgh"), 0);
  EXPECT_EQ(Get("RODIVO.1"), "the old drop file");
  ASSERT_EQ(platform::CloseRecords(f), 0);
  EXPECT_EQ(Get("RODIVO.1"), "abcdefgh");
  EXPECT_EQ(Listing(), std::set<std::string>{"RODIVO.1"});
  EXPECT_EQ(platform::CloseRecords(f), 103);
  char record[4];
  EXPECT_EQ(platform::ReadRecord(f, record), 103);
  EXPECT_EQ(platform::WriteRecord(f, record), 103);
}

// A run that stops half way lets go of its files: what it was writing anew is
// dropped, the old file stays, and the descriptor is free.
TEST_F(DosFileTest, ADiscardedFileLeavesTheOldOneAndFreesItsDescriptor) {
  Put("NVCAP1.CAP", "old capture");
  Put("RODIVO.1", "the old drop file");
  TextFile text;
  platform::Assign(text, "nvcap1.cap");
  ASSERT_EQ(platform::Rewrite(text), 0);
  ASSERT_EQ(platform::WriteLn(text, std::string(200, 'x')), 0);
  platform::RecordFile records;
  ASSERT_EQ(platform::CreateRecords(records, "rodivo.1", 4), 0);
  ASSERT_EQ(platform::WriteRecord(records, "abcd"), 0);
  const int textFd = text.fd, recordFd = records.fd;
  ASSERT_EQ(Listing().size(), 4u) << "both written beside their old files";

  platform::Discard(text);
  platform::DiscardRecords(records);
  EXPECT_EQ(Listing(), (std::set<std::string>{"NVCAP1.CAP", "RODIVO.1"}));
  EXPECT_EQ(Get("NVCAP1.CAP"), "old capture");
  EXPECT_EQ(Get("RODIVO.1"), "the old drop file");
  EXPECT_EQ(fcntl(textFd, F_GETFD), -1);
  EXPECT_EQ(fcntl(recordFd, F_GETFD), -1);
  EXPECT_EQ(text.mode, TextFile::Mode::Closed);
  EXPECT_EQ(platform::CloseRecords(records), 103) << "no longer open";

  platform::Discard(text);  // a closed file: nothing to do
  platform::DiscardRecords(records);
  EXPECT_EQ(Listing().size(), 2u);
}

// A read-only file is access denied for reading and writing, as on DOS; only a
// caller that never writes the records may ask to read it anyway.
TEST_F(DosFileTest, ReadOnlyRecordsOpenForReadingOnly) {
  Put("CONFIG.1", "abcdefgh");
  chmod((root_ / "CONFIG.1").c_str(), 0444);
  AsUnprivileged(root_, [&] {
    platform::RecordFile refused;
    EXPECT_EQ(platform::OpenRecords(refused, "CONFIG.1", 4, platform::Sharing::Compatibility), 5);
    EXPECT_EQ(platform::CloseRecords(refused), 103);  // nothing was left open
    platform::RecordFile f;
    ASSERT_EQ(platform::OpenRecords(f, "CONFIG.1", 4, platform::Sharing::DenyNone,
                                    /*readIfWriteDenied=*/true),
              0);
    char record[4];
    ASSERT_EQ(platform::ReadRecord(f, record), 0);
    EXPECT_EQ(std::string(record, 4), "abcd");
    EXPECT_EQ(platform::WriteRecord(f, "wxyz"), 5);
    EXPECT_EQ(platform::CloseRecords(f), 101);  // the failed write is not forgotten
  });
  EXPECT_EQ(Get("CONFIG.1"), "abcdefgh");
}

// --- Temporary files of writers that died.

// A child process that has a rewrite of `dosName` under way (written, not yet
// closed) until told to die without finishing it, as a killed door would.
class UnfinishedWriter {
 public:
  explicit UnfinishedWriter(const char* dosName) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(down[1]);
      close(up[0]);
      TextFile f;
      platform::Assign(f, dosName);
      const char answer =
          platform::Rewrite(f) == 0 && platform::Write(f, std::string(200, 'w')) == 0 ? 'W' : 'F';
      ssize_t ignored = write(up[1], &answer, 1);
      char c;
      ignored = read(down[0], &c, 1);
      (void)ignored;
      _exit(0);  // dies with its rewrite unfinished
    }
    close(down[0]);
    close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
  }
  ~UnfinishedWriter() { Die(); }
  bool Writing() {
    char c = 0;
    return read(fromChild_, &c, 1) == 1 && c == 'W';
  }
  void Die() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    toChild_ = fromChild_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
};

int RewriteWith(const char* dosName, const std::string& text) {
  TextFile f;
  platform::Assign(f, dosName);
  if (int err = platform::Rewrite(f)) return err;
  if (int err = platform::Write(f, text)) return err;
  return platform::Close(f);
}

TEST_F(DosFileTest, ARewriteClearsTheTemporaryFilesOfDeadWritersOnly) {
  Put("wall.dat", "old");
  UnfinishedWriter live("wall.dat");
  ASSERT_TRUE(live.Writing());
  std::set<std::string> before = Listing();
  ASSERT_EQ(before.size(), 2u);
  before.erase("wall.dat");
  const std::string liveTemp = *before.begin();
  // Left by a door killed long ago, and names a rewrite of wall.dat never makes.
  const std::set<std::string> others = {".other.dat.Zx98Yw", ".wall.dat.bak", ".wall.dat.Ab12C",
                                        "wall.dat.Ab12Cd"};
  Put(".wall.dat.Ab12Cd", "dead writer's");
  for (const std::string& name : others) Put(name, "not ours");
  fs::create_symlink(root_ / "elsewhere", root_ / ".wall.dat.Ln0001");

  ASSERT_EQ(RewriteWith("wall.dat", "mine"), 0);
  std::set<std::string> expected = others;
  expected.insert({"wall.dat", liveTemp, ".wall.dat.Ln0001"});
  EXPECT_EQ(Listing(), expected) << "the live writer's file stays";
  EXPECT_EQ(Get("wall.dat"), "mine");

  live.Die();
  ASSERT_EQ(RewriteWith("wall.dat", "next"), 0);
  expected.erase(liveTemp);
  EXPECT_EQ(Listing(), expected) << "once its writer is gone it goes";

  Put(".rodivo.1.Qw12Er", "dead writer's");
  platform::RecordFile records;
  ASSERT_EQ(platform::CreateRecords(records, "RODIVO.1", 4), 0);
  ASSERT_EQ(platform::WriteRecord(records, "abcd"), 0);
  ASSERT_EQ(platform::CloseRecords(records), 0);
  expected.insert("RODIVO.1");
  EXPECT_EQ(Listing(), expected) << "record files written beside clear theirs too";
}

TEST_F(DosFileTest, ASignalEndRemovesTheRewritesUnderWayAndKeepsTheOldFiles) {
  Put("wall.dat", "old wall");
  Put("rodivo.1", "old drop");
  TextFile f;
  platform::Assign(f, "wall.dat");
  ASSERT_EQ(platform::Rewrite(f), 0);
  ASSERT_EQ(platform::Write(f, std::string(300, 'n')), 0);
  platform::RecordFile records;
  ASSERT_EQ(platform::CreateRecords(records, "rodivo.1", 8), 0);
  ASSERT_EQ(platform::WriteRecord(records, "new drop"), 0);
  EXPECT_EQ(Listing().size(), 4u);

  platform::RemoveUnfinishedTemps();  // what the handler of an ending signal calls
  EXPECT_EQ(Listing(), (std::set<std::string>{"wall.dat", "rodivo.1"}));
  EXPECT_EQ(Get("wall.dat"), "old wall");
  EXPECT_EQ(Get("rodivo.1"), "old drop");
  platform::Close(f);
  platform::DiscardRecords(records);
}

TEST_F(DosFileTest, ReadingStopsAtTheInputLimitAsAtTheEnd) {
  Put("big.dat", "0123456789abcdef\r\nsecond\r\n");
  TextFile f;
  platform::Assign(f, "big.dat");
  f.inputLimit = 10;
  ASSERT_EQ(platform::Reset(f), 0);
  std::string line;
  ASSERT_EQ(platform::ReadLn(f, line), 0);
  EXPECT_EQ(line, "0123456789");
  EXPECT_TRUE(platform::Eof(f));
  ASSERT_EQ(platform::ReadLn(f, line), 0);
  EXPECT_EQ(line, "");
  ASSERT_EQ(platform::Reset(f), 0);  // the limit counts from each open
  ASSERT_EQ(platform::ReadLn(f, line), 0);
  EXPECT_EQ(line, "0123456789");
  EXPECT_EQ(platform::Close(f), 0);
}

// --- The companion-file lock, between processes (a lock of this process does
// not exclude another lock of the same process).

// A child process that holds the lock until told to let go.
class LockHolder {
 public:
  explicit LockHolder(const char* dosName) {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(down[1]);
      close(up[0]);
      platform::FileLock lock;
      char answer = lock.Acquire(dosName, 0) == 0 ? 'L' : 'F';
      Send(up[1], answer);
      char c;
      if (read(down[0], &c, 1) == 1) {
        lock.Release();
        Send(up[1], 'R');
        ssize_t ignored = read(down[0], &c, 1);  // until the test is done
        (void)ignored;
      }
      _exit(0);
    }
    close(down[0]);
    close(up[1]);
    toChild_ = down[1];
    fromChild_ = up[0];
  }
  ~LockHolder() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // True once the child holds the lock.
  bool Holding() { return Receive() == 'L'; }
  // Tells the child to release, and waits until it has.
  bool LetGo() {
    Send(toChild_, 'x');
    return Receive() == 'R';
  }

 private:
  static void Send(int fd, char c) {
    ssize_t ignored = write(fd, &c, 1);
    (void)ignored;
  }
  // The child answers at once or dies, so this read ends either way.
  char Receive() {
    char c = 0;
    return read(fromChild_, &c, 1) == 1 ? c : 0;
  }
  pid_t pid_ = -1;
  int toChild_ = -1, fromChild_ = -1;
};

uint32_t TicksBetween(uint64_t fromMicros, uint64_t toMicros) {
  return (platform::TicksAt(toMicros) + platform::kTicksPerDay - platform::TicksAt(fromMicros)) %
         platform::kTicksPerDay;
}

TEST_F(DosFileTest, ALockHeldElsewhereIsAccessDeniedAfterTheWait) {
  LockHolder holder(".\\vorlith.lck");
  ASSERT_TRUE(holder.Holding());
  platform::FileLock lock;
  const uint64_t start = machine_.clock->NowMicros();
  EXPECT_EQ(lock.Acquire(".\\VORLITH.LCK", 10), 5);
  EXPECT_FALSE(lock.Held());
  const uint32_t waited = TicksBetween(start, machine_.clock->NowMicros());
  EXPECT_GE(waited, 10u);
  EXPECT_LE(waited, 12u);

  ASSERT_TRUE(holder.LetGo());
  EXPECT_EQ(lock.Acquire(".\\vorlith.lck", 10), 0);
  EXPECT_TRUE(lock.Held());
  lock.Release();
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(Listing(), std::set<std::string>{"vorlith.lck"});
}

TEST_F(DosFileTest, AWaitingLockIsGrantedWhenTheHolderLetsGo) {
  LockHolder holder(".\\vorlith.lck");
  ASSERT_TRUE(holder.Holding());
  bool letGo = false;
  const uint64_t letGoAt = machine_.clock->idleWaits + 3;
  machine_.clock->onIdle = [&] {
    if (!letGo && machine_.clock->idleWaits >= letGoAt) letGo = holder.LetGo();
  };
  platform::FileLock lock;
  const uint64_t start = machine_.clock->NowMicros();
  EXPECT_EQ(lock.Acquire(".\\vorlith.lck", 364), 0);
  EXPECT_TRUE(letGo);
  EXPECT_TRUE(lock.Held());
  EXPECT_LT(TicksBetween(start, machine_.clock->NowMicros()), 20u);
  machine_.clock->onIdle = nullptr;
}

// Nodes' ticks all come from the host's time of day: a waiter that tried again
// only at the next tick would try at the same moment as every other waiter.
// It tries again within a few milliseconds of the release instead, after waits
// of varying length.
TEST_F(DosFileTest, AWaitingLockIsTakenWithinMillisecondsOfTheRelease) {
  LockHolder holder(".\\vorlith.lck");
  ASSERT_TRUE(holder.Holding());
  std::vector<uint64_t> waitsAt;
  uint64_t letGoAt = 0;
  machine_.clock->onIdle = [&] {
    waitsAt.push_back(machine_.clock->NowMicros());
    if (letGoAt == 0 && waitsAt.size() == 12 && holder.LetGo()) letGoAt = machine_.clock->NowMicros();
  };
  platform::FileLock lock;
  EXPECT_EQ(lock.Acquire(".\\vorlith.lck", 364), 0);
  machine_.clock->onIdle = nullptr;
  ASSERT_NE(letGoAt, 0u);
  EXPECT_LT(machine_.clock->NowMicros() - letGoAt, 5000u);
  std::set<uint64_t> lengths;
  for (size_t i = 1; i < waitsAt.size(); ++i) lengths.insert(waitsAt[i] - waitsAt[i - 1]);
  EXPECT_GT(lengths.size(), 3u);
}

TEST_F(DosFileTest, TheLockWaitIsCountedAcrossMidnight) {
  machine_.clock->Set(platform::kMicrosPerDay - 1'000'000);  // about 18 ticks before midnight
  LockHolder holder(".\\vorlith.lck");
  ASSERT_TRUE(holder.Holding());
  platform::FileLock lock;
  const uint64_t start = machine_.clock->NowMicros();
  EXPECT_EQ(lock.Acquire(".\\vorlith.lck", 40), 5);
  EXPECT_GT(machine_.clock->NowMicros(), platform::kMicrosPerDay);
  const uint32_t waited = TicksBetween(start, machine_.clock->NowMicros());
  EXPECT_GE(waited, 40u);
  EXPECT_LE(waited, 42u);
}

}  // namespace
