// make install and make package as a sysop runs them, from the programs this
// build made: the files land where they belong, and the installed bridge
// runs a whole visit from a drop file with the door found beside it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/door_process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuote;

// `make` in the source tree, without the make this test may run under (its
// jobserver is not ours); the output and the exit code as "exit=N".
std::string Make(const std::string& args) {
  return testsupport::RunShell("env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -C " +
                       ShellQuote(VORLITH_SOURCE_DIR) + " " + args + " BUILD=" +
                       ShellQuote(VORLITH_BIN_DIR) + " 2>&1; echo \"exit=$?\"");
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string DoorSys(const std::string& port) {
  std::string s;
  const char* lines[] = {port.c_str(), "38400", "8", "1", "38400", "Y", "N", "Y", "Y",
                         "Pat Installer", "Anywhere", "", "", "", "20", "1", "01/01/99",
                         "1800", "30", "NG", "24"};
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

TEST(InstallPackageTest, MakeInstallPutsProgramsAndManualPagesUnderThePrefix) {
  testsupport::ScratchDir scratch;
  const fs::path root = scratch.path + "/root";
  const std::string out = Make("install PREFIX=/usr DESTDIR=" + ShellQuote(root.string()));
  ASSERT_NE(std::string::npos, out.find("exit=0")) << out;
  EXPECT_EQ(0755u, ModeOf(root / "usr/bin/vorlith"));
  EXPECT_EQ(0755u, ModeOf(root / "usr/bin/vorlith-node"));
  for (const char* page : {"man1/vorlith.1", "man1/vorlith-node.1", "man5/vorlith.5"}) {
    const std::string text = testsupport::ReadFile((root / "usr/share/man" / page).string());
    EXPECT_NE(std::string::npos, text.find(".TH VORLITH")) << page << " is a manual page";
  }

  // The installed bridge runs the installed door for a caller on standard
  // input and output: the line typed before the hang-up is on the wall.
  const fs::path wall = scratch.path + "/wall";
  fs::create_directory(wall);
  const std::string drop = scratch.path + "/DOOR.SYS";
  testsupport::WriteFile(drop, DoorSys("COM1:"));
  std::string env = "env -i PATH=/usr/bin:/bin VORLITH_SCREEN=none TMPDIR=" + ShellQuote(scratch.path);
  if (const char* asan = getenv("ASAN_OPTIONS")) env += " ASAN_OPTIONS=" + ShellQuote(asan);
  const std::string visit = testsupport::RunShell(
      "printf 'from the installed door\\r' | " + env + " " +
      ShellQuote((root / "usr/bin/vorlith-node").string()) + " run " + ShellQuote(drop) +
      " --wall " + ShellQuote(wall.string()) + " --line stdio >/dev/null 2>&1; echo \"exit=$?\"");
  EXPECT_NE(std::string::npos, visit.find("exit=0")) << visit;
  const std::string lines = testsupport::ReadFile((wall / "vorlith.dat").string());
  EXPECT_NE(std::string::npos, lines.find("from the installed door\r\n")) << lines;
}

TEST(InstallPackageTest, MakePackageBuildsADebianPackageWithItsRunTimeDependencies) {
  ASSERT_EQ(0, system("command -v dpkg-deb >/dev/null 2>&1")) << "dpkg-deb is not installed (make test installs dpkg-dev)";
  testsupport::ScratchDir scratch;
  const std::string out = Make("package DEB_COMPRESS=none PKGDIR=" + ShellQuote(scratch.path));
  ASSERT_NE(std::string::npos, out.find("exit=0")) << out;
  std::string deb;
  for (const auto& e : fs::directory_iterator(scratch.path))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_FALSE(deb.empty()) << out;

  const std::string depends = testsupport::RunShell("dpkg-deb -f " + ShellQuote(deb) + " Depends");
  for (const char* lib : {"libc6", "libncursesw6", "libtelnet2"})
    EXPECT_NE(std::string::npos, depends.find(lib)) << depends;
  EXPECT_EQ("vorlith\n", testsupport::RunShell("dpkg-deb -f " + ShellQuote(deb) + " Package"));
  const std::string contents = testsupport::RunShell("dpkg-deb -c " + ShellQuote(deb));
  for (const char* file : {"./usr/bin/vorlith\n", "./usr/bin/vorlith-node\n",
                           "./usr/share/man/man1/vorlith.1.gz\n",
                           "./usr/share/man/man1/vorlith-node.1.gz\n",
                           "./usr/share/man/man5/vorlith.5.gz\n"})
    EXPECT_NE(std::string::npos, contents.find(file)) << contents;
  EXPECT_EQ(std::string::npos, contents.find(" ./usr/local")) << "a package installs under /usr";

  // The packaged node tool runs from where the package put it.
  const std::string unpacked = scratch.path + "/unpacked";
  testsupport::RunShell("dpkg-deb -x " + ShellQuote(deb) + " " + ShellQuote(unpacked));
  std::string env = "env -i PATH=/usr/bin:/bin";
  if (const char* asan = getenv("ASAN_OPTIONS")) env += " ASAN_OPTIONS=" + ShellQuote(asan);
  const std::string help = testsupport::RunShell(env + " " + ShellQuote(unpacked + "/usr/bin/vorlith-node") +
                                         " --help; echo \"exit=$?\"");
  EXPECT_NE(std::string::npos, help.find("run DROPFILE")) << help;
  EXPECT_NE(std::string::npos, help.find("exit=0")) << help;
}

}  // namespace
