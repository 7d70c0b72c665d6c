// make install, make uninstall and make package as a sysop runs them, from
// the programs this build made: the files land where they belong, stripped,
// nothing is built on the way, the package is one lintian finds nothing in,
// and removing and purging it (dpkg on a root of the test's own) leave
// nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/host_files.h"
#include "support/install_tree.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ShellQuote;

// `make` in the source tree, without the make this test may run under (its
// jobserver is not ours); the output and the exit code as "exit=N".
std::string Make(const std::string& args, const std::string& build = VORLITH_BIN_DIR) {
  return testsupport::RunShell("env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -C " +
                               ShellQuote(VORLITH_SOURCE_DIR) + " " + args + " BUILD=" + ShellQuote(build) +
                               " 2>&1; echo \"exit=$?\"");
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::string DoorSys(const std::string& port) {
  std::string s;
  const char* lines[] = {port.c_str(), "38400", "8", "1", "38400", "Y", "N", "Y", "Y",
                         "Pat Installer", "Anywhere", "", "", "", "20", "1", "01/01/99",
                         "1800", "30", "NG", "24"};
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

bool HasSymbolTable(const fs::path& program) {
  return testsupport::RunShell("readelf -S " + ShellQuote(program.string()) + " 2>&1").find(".symtab") != std::string::npos;
}

std::string CleanEnv() {
  std::string env = "env -i PATH=/usr/bin:/bin VORLITH_SCREEN=none VORLITH_LOG=off VORLITH_CONFIG=";
  if (const char* asan = getenv("ASAN_OPTIONS")) env += " ASAN_OPTIONS=" + ShellQuote(asan);
  return env;
}

// The files (not directories) under `root`, as absolute paths inside it.
std::set<std::string> FilesUnder(const fs::path& root, const std::string& leaveOut = "") {
  std::set<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string inside = "/" + it->path().lexically_relative(root).string();
    if (!leaveOut.empty() && inside.starts_with(leaveOut)) continue;
    if (!it->is_directory() || it->is_symlink()) files.insert(inside);
  }
  return files;
}

TEST(InstallPackageTest, MakeInstallPutsWhatIsBuiltUnderThePrefixAndUninstallTakesItAway) {
  testsupport::BuildDirTurn turn;
  testsupport::ScratchDir scratch;
  const fs::path root = scratch.path + "/root";
  const std::string out = Make("install PREFIX=/usr DESTDIR=" + ShellQuote(root.string()));
  ASSERT_NE(std::string::npos, out.find("exit=0")) << out;
  EXPECT_EQ(std::string::npos, out.find("Building")) << "make install builds nothing: " << out;
  for (const char* program : {"usr/bin/vorlith", "usr/bin/vorlith-node"}) {
    EXPECT_EQ(0755u, ModeOf(root / program)) << program;
    EXPECT_FALSE(HasSymbolTable(root / program)) << program << " is not stripped";
  }
  for (const char* page : {"man1/vorlith.1", "man1/vorlith-node.1", "man5/vorlith.5", "man7/vorlith-network.7"}) {
    const std::string text = testsupport::ReadFile((root / "usr/share/man" / page).string());
    EXPECT_TRUE(text.starts_with(".TH ") || text.find("\n.TH ") != std::string::npos) << page << " is a manual page";
  }
  for (const char* file : {"etc/vorlith/vorlith.conf", "usr/share/doc/vorlith/README.md", "usr/share/doc/vorlith/LICENSE",
                           "usr/share/doc/vorlith/examples/vorlith.cron", "usr/share/doc/vorlith/examples/vorlith.logrotate",
                           "usr/share/doc/vorlith/examples/talisman-door.sh"})
    EXPECT_EQ(0644u | (std::string(file).ends_with(".sh") ? 0111u : 0u), ModeOf(root / file)) << file;

  // Every installed file is in the list make uninstall reads, which stays the
  // build directory owner's.
  const fs::path list = fs::path(VORLITH_BIN_DIR) / "installed_files.txt";
  std::set<std::string> listed;
  for (const std::string& f : Lines(testsupport::ReadFile(list.string()))) listed.insert(f);
  EXPECT_EQ(FilesUnder(root), listed);
  struct stat dirStat {}, listStat {};
  ASSERT_EQ(0, ::stat(VORLITH_BIN_DIR, &dirStat));
  ASSERT_EQ(0, ::stat(list.c_str(), &listStat));
  EXPECT_EQ(dirStat.st_uid, listStat.st_uid);
  EXPECT_FALSE(fs::exists(fs::path(VORLITH_BIN_DIR) / "install_manifest.txt"));

  // The unit of the standalone wall names the program where it was installed.
  std::string service;
  for (const std::string& f : listed)
    if (f.ends_with("/vorlith@.service")) service = testsupport::ReadFile((root.string() + f));
  EXPECT_NE(std::string::npos, service.find("\nExecStart=/usr/bin/vorlith-node guest ")) << service;

  // The installed bridge runs the installed door for a caller on standard
  // input and output: the line typed before the hang-up is on the wall.
  const fs::path wall = scratch.path + "/wall";
  fs::create_directory(wall);
  const std::string drop = scratch.path + "/DOOR.SYS";
  testsupport::WriteFile(drop, DoorSys("COM1:"));
  const std::string visit = testsupport::RunShell(
      "printf 'from the installed door\\r' | " + CleanEnv() + " TMPDIR=" + ShellQuote(scratch.path) + " " +
      ShellQuote((root / "usr/bin/vorlith-node").string()) + " run " + ShellQuote(drop) +
      " --wall " + ShellQuote(wall.string()) + " --line stdio >/dev/null 2>&1; echo \"exit=$?\"");
  EXPECT_NE(std::string::npos, visit.find("exit=0")) << visit;
  EXPECT_NE(std::string::npos, testsupport::ReadFile((wall / "vorlith.dat").string()).find("from the installed door\r\n"));

  // A second install keeps the sysop's config file; uninstall takes every
  // other file and leaves the config.
  const fs::path conf = root / "etc/vorlith/vorlith.conf";
  testsupport::WriteFile(conf.string(), "VORLITH_LOG=off\n");
  ASSERT_NE(std::string::npos, Make("install PREFIX=/usr DESTDIR=" + ShellQuote(root.string())).find("exit=0"));
  EXPECT_EQ("VORLITH_LOG=off\n", testsupport::ReadFile(conf.string()));
  const std::string gone = Make("uninstall DESTDIR=" + ShellQuote(root.string()));
  ASSERT_NE(std::string::npos, gone.find("exit=0")) << gone;
  EXPECT_EQ(std::set<std::string>{"/etc/vorlith/vorlith.conf"}, FilesUnder(root));
  EXPECT_FALSE(fs::exists(list));
}

TEST(InstallPackageTest, MakeInstallWithNothingBuiltSaysSoAndBuildsNothing) {
  testsupport::ScratchDir scratch;
  const std::string out = Make("install DESTDIR=" + ShellQuote(scratch.path + "/root"), scratch.path);
  EXPECT_NE(std::string::npos, out.find("make build first")) << out;
  EXPECT_EQ(std::string::npos, out.find("exit=0")) << out;
  EXPECT_EQ(std::set<std::string>{}, FilesUnder(scratch.path));
}

// What lintian may find in the package of a sanitized debug build (the one
// make test makes), and only there: its programs are built without
// optimisation, so the C library's checked calls are not used, and the
// overrides for the release build's static door find nothing to override.
bool DebugBuildTag(const std::string& line) {
  return line.find(": hardening-no-fortify-functions ") != std::string::npos ||
         line.find(": unused-override ") != std::string::npos;
}

TEST(InstallPackageTest, MakePackageBuildsADebianPackageLintianFindsNothingIn) {
  ASSERT_EQ(0, system("command -v dh >/dev/null 2>&1")) << "debhelper is not installed (make test installs it)";
  testsupport::BuildDirTurn turn;
  testsupport::ScratchDir scratch;
  const std::string out = Make("package DEB_COMPRESS=gzip PKGDIR=" + ShellQuote(scratch.path));
  ASSERT_NE(std::string::npos, out.find("exit=0")) << out;
  std::string deb;
  for (const auto& e : fs::directory_iterator(scratch.path))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_FALSE(deb.empty()) << out;

  const auto field = [&](const std::string& name) {
    return testsupport::RunShell("dpkg-deb -f " + ShellQuote(deb) + " " + name);
  };
  EXPECT_EQ("vorlith\n", field("Package"));
  EXPECT_NE(std::string::npos, field("Depends").find("libc6")) << field("Depends");
  const std::string version = testsupport::RunShell(CleanEnv() + " " + ShellQuote(testsupport::NodeTool()) + " --version");
  EXPECT_EQ("vorlith-node " + field("Version"), version) << "the package and the programs tell one version";

  std::set<std::string> contents;
  for (const std::string& line : Lines(testsupport::RunShell("dpkg-deb -c " + ShellQuote(deb))))
    if (line.back() != '/') contents.insert(line.substr(line.find("./") + 1));
  for (const char* file : {"/usr/bin/vorlith", "/usr/bin/vorlith-node", "/usr/share/man/man1/vorlith.1.gz",
                           "/usr/share/man/man1/vorlith-node.1.gz", "/usr/share/man/man5/vorlith.5.gz", "/usr/share/man/man7/vorlith-network.7.gz",
                           "/usr/share/doc/vorlith/copyright", "/usr/share/doc/vorlith/changelog.gz",
                           "/usr/share/doc/vorlith/examples/vorlith.cron", "/usr/share/doc/vorlith/examples/vorlith.logrotate",
                           "/usr/share/doc/vorlith/examples/talisman-door.sh", "/etc/vorlith/vorlith.conf",
                           "/lib/systemd/system/vorlith.socket", "/lib/systemd/system/vorlith@.service"})
    EXPECT_TRUE(contents.count(file)) << file;
  for (const std::string& file : contents) {
    EXPECT_FALSE(file.starts_with("/usr/local")) << file << ": a package installs under /usr";
    EXPECT_FALSE(file.starts_with("/usr/lib/debug")) << file;
  }

  // The control part: the config file is a conffile, every other file has
  // its checksum.
  const std::string control = scratch.path + "/control";
  testsupport::RunShell("dpkg-deb -e " + ShellQuote(deb) + " " + ShellQuote(control));
  EXPECT_EQ("/etc/vorlith/vorlith.conf\n", testsupport::ReadFile(control + "/conffiles"));
  std::set<std::string> summed;
  for (const std::string& line : Lines(testsupport::ReadFile(control + "/md5sums"))) summed.insert("/" + line.substr(34));
  std::set<std::string> expected = contents;
  expected.erase("/etc/vorlith/vorlith.conf");
  EXPECT_EQ(expected, summed);

  // The packaged node tool runs from where the package put it.
  const std::string unpacked = scratch.path + "/unpacked";
  testsupport::RunShell("dpkg-deb -x " + ShellQuote(deb) + " " + ShellQuote(unpacked));
  const std::string help = testsupport::RunShell(CleanEnv() + " " + ShellQuote(unpacked + "/usr/bin/vorlith-node") +
                                                 " --help; echo \"exit=$?\"");
  EXPECT_NE(std::string::npos, help.find("run DROPFILE")) << help;
  EXPECT_NE(std::string::npos, help.find("exit=0")) << help;

  ASSERT_EQ(0, system("command -v lintian >/dev/null 2>&1")) << "lintian is not installed (make test installs it)";
  const std::string found = testsupport::RunShell("lintian -I --pedantic --allow-root " + ShellQuote(deb) + " 2>&1");
  for (const std::string& line : Lines(found))
    if (!line.starts_with("N: ")) {  // N: its summary
      EXPECT_TRUE(DebugBuildTag(line)) << "lintian: " << line;
    }
}

// dpkg on a root of the test's own, its maintainer scripts run outside a
// chroot with DPKG_ROOT pointing there (as dpkg does for such a root):
// remove leaves the config file only, purge leaves nothing, not even the
// standalone wall's state.
TEST(InstallPackageTest, RemoveLeavesTheConfigFileAndPurgeLeavesNothing) {
  ASSERT_EQ(0, system("command -v dh >/dev/null 2>&1")) << "debhelper is not installed (make test installs it)";
  testsupport::BuildDirTurn turn;
  testsupport::ScratchDir scratch;
  ASSERT_NE(std::string::npos, Make("package DEB_COMPRESS=none PKGDIR=" + ShellQuote(scratch.path)).find("exit=0"));
  std::string deb;
  for (const auto& e : fs::directory_iterator(scratch.path))
    if (e.path().extension() == ".deb") deb = e.path().string();
  ASSERT_FALSE(deb.empty());

  const fs::path root = scratch.path + "/root";
  for (const char* d : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"}) fs::create_directories(root / d);
  testsupport::WriteFile((root / "var/lib/dpkg/status").string(), "");
  testsupport::WriteFile((root / "var/lib/dpkg/available").string(), "");
  const auto dpkg = [&](const std::string& what) {
    // The libraries the programs need are the host's, not in this root; whoever
    // runs the tests may install into a root of their own.
    return testsupport::RunShell("dpkg --root=" + ShellQuote(root.string()) +
                                 " --force-not-root --force-script-chrootless --force-depends --log=/dev/null " + what + " 2>&1; echo \"exit=$?\"");
  };
  const std::string installed = dpkg("-i " + ShellQuote(deb));
  ASSERT_NE(std::string::npos, installed.find("exit=0")) << installed;
  const std::set<std::string> files = FilesUnder(root, "/var/lib/dpkg/");
  for (const char* file : {"/usr/bin/vorlith", "/usr/bin/vorlith-node", "/etc/vorlith/vorlith.conf",
                           "/lib/systemd/system/vorlith.socket", "/usr/share/doc/vorlith/examples/vorlith.cron"})
    EXPECT_TRUE(files.count(file)) << file;
  EXPECT_FALSE(fs::exists(root / "etc/systemd/system/sockets.target.wants/vorlith.socket")) << "the socket is the sysop's to enable";

  // The sysop changed the config; the standalone wall holds a wall.
  testsupport::WriteFile((root / "etc/vorlith/vorlith.conf").string(), "VORLITH_LOG=off\n");
  fs::create_directories(root / "var/lib/private/vorlith");
  testsupport::WriteFile((root / "var/lib/private/vorlith/vorlith.dat").string(), "a line\r\n");
  fs::create_directory_symlink("private/vorlith", root / "var/lib/vorlith");

  const std::string removed = dpkg("-r vorlith");
  ASSERT_NE(std::string::npos, removed.find("exit=0")) << removed;
  std::set<std::string> left = FilesUnder(root, "/var/lib/dpkg/");
  std::erase_if(left, [](const std::string& f) { return f.starts_with("/var/lib/systemd/"); });  // the purge's notes
  EXPECT_EQ((std::set<std::string>{"/etc/vorlith/vorlith.conf", "/var/lib/private/vorlith/vorlith.dat", "/var/lib/vorlith"}), left);

  const std::string purged = dpkg("-P vorlith");
  ASSERT_NE(std::string::npos, purged.find("exit=0")) << purged;
  EXPECT_EQ(std::set<std::string>{}, FilesUnder(root, "/var/lib/dpkg/"));
}

}  // namespace
