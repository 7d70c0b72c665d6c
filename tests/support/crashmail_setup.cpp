#include "support/crashmail_setup.h"

#include <filesystem>

#include "support/host_files.h"

namespace testsupport {

namespace fs = std::filesystem;

std::string FormatAddress(const ftn::Address& a) {
  std::string s = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) s += "." + std::to_string(a.point);
  return s;
}

std::string InboundDir(const TosserSetup& setup) { return setup.root + "/inbound"; }
std::string OutboundDir(const TosserSetup& setup) { return setup.root + "/outbound"; }

std::string WriteCrashmailPrefs(const TosserSetup& s) {
  for (const char* d : {"inbound", "outbound", "tmp", "bad"}) fs::create_directories(s.root + "/" + d);
  const std::string aka = FormatAddress(s.aka);
  std::string prefs;
  prefs += "SYSOP \"Sysop\"\n";
  prefs += "LOGFILE \"" + s.root + "/crashmail.log\"\nLOGLEVEL 3\n";
  prefs += "DUPEFILE \"" + s.root + "/crashmail.dupes\" 10000\nDUPEMODE KILL\n";
  prefs += "DEFAULTZONE " + std::to_string(s.aka.zone) + "\n";
  prefs += "INBOUND \"" + InboundDir(s) + "\"\nOUTBOUND \"" + OutboundDir(s) + "\"\n";
  prefs += "TEMPDIR \"" + s.root + "/tmp\"\nCREATEPKTDIR \"" + s.root + "/tmp\"\n";
  prefs += "PACKETDIR \"" + OutboundDir(s) + "\"\nSTATSFILE \"" + s.root + "/crashmail.stats\"\n";
  prefs += "IMPORTSEENBY\nCHECKSEENBY\n";
  prefs += "AKA " + aka + "\nDOMAIN \"fidonet\"\n";
  for (const ftn::Address& n : s.nodes) prefs += "NODE " + FormatAddress(n) + " \"\" \"\"\n";
  prefs += "NETMAIL \"NETMAIL\" " + aka + " MSG \"" + s.root + "/netmail\"\n";
  prefs += "AREA \"BAD\" " + aka + " MSG \"" + s.root + "/bad\"\n";
  for (const TosserArea& a : s.areas) {
    prefs += "AREA \"" + a.tag + "\" " + aka + (a.jam ? " JAM \"" : " MSG \"") + a.path + "\"\n";
    if (!a.links.empty()) {
      prefs += "EXPORT";
      for (const ftn::Address& l : a.links) prefs += " " + FormatAddress(l);
      prefs += "\n";
    }
  }
  const std::string path = s.root + "/crashmail.prefs";
  WriteFile(path, prefs);
  return path;
}

ProgramRun RunCrashmail(const std::string& prefs, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"crashmail", "SETTINGS", prefs};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

ProgramRun WritePacket(const std::string& dir, const ftn::Address& from, const ftn::Address& to,
                       const std::string& area, const std::string& fromName, const std::string& toName,
                       const std::string& subject, const std::string& text) {
  fs::create_directories(dir);
  const std::string textFile = dir + "/.text";
  WriteFile(textFile, text);
  ProgramRun run = RunProgram({"crashwrite", "DIR", dir, "FROMNAME", fromName, "FROMADDR", FormatAddress(from),
                               "TONAME", toName, "TOADDR", FormatAddress(to), "SUBJECT", subject, "AREA", area,
                               "TEXT", textFile, "ORIGIN", "a test board"});
  fs::remove(textFile);
  return run;
}

}  // namespace testsupport
