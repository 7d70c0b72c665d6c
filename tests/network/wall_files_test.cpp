// The wall directory's files as the sync rewrites them: what went wrong is
// said in words, and a failed rewrite leaves the old file as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include "network/wall_files.h"
#include "support/door_process.h"
#include "support/host_files.h"

namespace {

using testsupport::ReadFile;
using testsupport::ScratchDir;
using testsupport::WriteFile;

// A limit on the size of the files this process writes, lifted again when
// the test is done; a write past it fails with EFBIG (SIGXFSZ ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = SIG_DFL;
};

TEST(WallFilesTest, AFailedRewriteSaysWhyInWordsAndKeepsTheOldFile) {
  ScratchDir dir;
  const std::string wall = dir.path + "/vorlith.dat";
  struct Row {
    const char* what;
    std::string path;
    std::function<void()> make;
    std::string says;
  };
  const Row rows[] = {
      {"no such directory", dir.path + "/gone/vorlith.dat", [] {},
       "cannot write " + dir.path + "/gone/vorlith.dat: No such file or directory"},
      {"a directory in the file's place", wall, [&] { ASSERT_EQ(0, ::mkdir(wall.c_str(), 0755)); },
       "cannot write " + wall + ": a directory, not a plain file"},
      {"a write past the file size limit", wall, [&] { WriteFile(wall, "old wall\r\n"); },
       "cannot write " + wall + ": File too large; the old file stays"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ::rmdir(wall.c_str());
    ::unlink(wall.c_str());
    r.make();
    struct stat st {};
    const bool plain = ::stat(r.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const std::string before = plain ? ReadFile(r.path) : "";
    std::string error;
    {
      const bool limited = r.says.ends_with("stays");
      std::optional<FileSizeLimit> limit;
      if (limited) limit.emplace(64);
      error = ftn::ReplaceFile(r.path, std::string(4096, 'x'));
    }
    EXPECT_EQ(r.says, error);
    EXPECT_EQ(std::string::npos, error.find("DOS error")) << error;
    if (plain) EXPECT_EQ(before, ReadFile(r.path)) << "the old file changed";
    else EXPECT_FALSE(::stat(r.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << "a file was made in its place";
  }
}

}  // namespace
