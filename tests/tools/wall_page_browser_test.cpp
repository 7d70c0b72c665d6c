// The wall's web page opened in a real browser (chromium, headless): the page
// a wall of hostile lines makes holds no element those lines created, shows
// each line as its caller wrote it, and draws the wall in brown and cyan.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/door_process.h"
#include "support/host_files.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ReadFile;
using testsupport::ShellQuote;

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Text of serialised HTML: the entities a serialiser writes, each read once.
std::string Unescape(const std::string& s) {
  const std::pair<std::string, std::string> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", "\u00a0"}, {"&amp;", "&"}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool matched = false;
    for (const auto& [from, to] : entities) {
      if (s.compare(i, from.size(), from) == 0) {
        out += to;
        i += from.size();
        matched = true;
        break;
      }
    }
    if (!matched) out += s[i++];
  }
  return out;
}

const std::vector<std::string> kHostileLines = {
    "<script>alert(1)</script>",
    "\"><img src=x onerror=alert(1)>",
    "</pre><h1>x</h1>",
    "Tom & Jerry's \"quote\" &amp;",
};
// Two lines of full blocks, one in each wall colour, for the screenshot.
const std::string kBlocks(40, '\xdb');

class WallPageBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorlith-browser-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    ASSERT_EQ(0, Shell("command -v chromium >/dev/null"))
        << "chromium is not installed (make test installs it)";

    std::string wall;
    for (const std::string& line : kHostileLines) wall += line + "\r\n";
    wall += kBlocks + "\r\n" + kBlocks + "\r\n";  // lines 5 (brown) and 6 (cyan)
    wall += "\r\n\r\n\r\nend\r\n";
    std::ofstream(dir_ / "vorlith.dat", std::ios::binary) << wall;
    std::ofstream(dir_ / "vorlith.history.jsonl", std::ios::binary)
        << "{\"time\":\"2026-12-24T10:00:00Z\",\"node\":2,\"user\":\"<i>Eve</i>\","
           "\"line\":\"x\",\"bytes\":\"3c696d67207372633d78206f6e6572726f723d616c657274283129203e\"}\n"
        << "{\"time\":\"2026-12-24T11:00:00Z\",\"node\":3,\"user\":\"<i>Eve</i>\","
           "\"line\":\"x\",\"bytes\":\"3c7363726970743e616c6572742832293c2f7363726970743e\"}\n";
    page_ = dir_ / "wall.html";
    const std::string tool = ShellQuote(VORLITH_BIN_DIR "/vorlith-node");
    ASSERT_EQ(0, Shell(tool + " wall " + ShellQuote(dir_.string()) + " --format html --output " + ShellQuote(page_.string())));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Chromium headless on the page with `what` (--dump-dom, --screenshot=...),
  // its own fresh profile and nothing on the network; standard output to `out`.
  void Chromium(const std::string& what, const fs::path& out) {
    const fs::path profile = dir_ / ("profile-" + std::to_string(++runs_));
    fs::create_directories(profile);
    std::string cmd = "HOME=" + ShellQuote(dir_.string()) + " timeout 120 chromium --headless --disable-gpu "
                      "--disable-quic --no-first-run --disable-background-networking "
                      "--disable-component-update --disable-sync --window-size=1000,1000 "
                      "--user-data-dir=" + ShellQuote(profile.string());
    if (::geteuid() == 0) cmd += " --no-sandbox";  // chromium's sandbox refuses to run as root
    cmd += " " + what + " " + ShellQuote("file://" + page_.string()) + " >" + ShellQuote(out.string()) + " 2>" +
           ShellQuote((dir_ / "chromium.err").string());
    ASSERT_EQ(0, Shell(cmd)) << ReadFile(dir_ / "chromium.err");
  }

  fs::path dir_, page_;
  int runs_ = 0;
};

TEST_F(WallPageBrowserTest, TheDomHoldsNoElementOfTheCallersTextAndShowsItAsWritten) {
  Chromium("--dump-dom", dir_ / "dom.html");
  const std::string dom = ReadFile(dir_ / "dom.html");
  ASSERT_NE(std::string::npos, dom.find("</html>")) << dom;

  // Every element after load is one the page itself is made of, and none
  // carries an event handler.
  const std::set<std::string> pageElements = {"html", "head", "meta", "title", "style", "body", "h1",
                                              "h2",   "pre",  "span", "table", "tbody", "tr", "th",
                                              "td",   "p"};
  const std::regex tag(R"(<([a-zA-Z][a-zA-Z0-9]*)([^<>]*)>)");
  int h1 = 0, pre = 0;
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    EXPECT_TRUE(pageElements.count(name)) << "element <" << name << "> in the DOM";
    EXPECT_FALSE(std::regex_search((*it)[2].str(), std::regex(R"(\son[a-z]+\s*=)"))) << it->str();
    h1 += name == "h1";
    pre += name == "pre";
  }
  EXPECT_EQ(1, h1) << "only the page's own heading";
  EXPECT_EQ(1, pre) << "the wall's grid is one element, not closed early";

  // The wall's text, read back from the grid, holds every line as written.
  const size_t start = dom.find("<pre");
  const size_t end = dom.find("</pre>");
  ASSERT_NE(std::string::npos, start);
  ASSERT_NE(std::string::npos, end);
  const std::string grid = Unescape(std::regex_replace(dom.substr(start, end - start), std::regex("<[^>]*>"), ""));
  for (const std::string& line : kHostileLines) EXPECT_NE(std::string::npos, grid.find(line)) << line;
  std::string blocks;
  for (int i = 0; i < 40; ++i) blocks += "\u2588";
  EXPECT_NE(std::string::npos, grid.find(blocks));

  // So do the posts under it.
  const std::string text = Unescape(std::regex_replace(dom, std::regex("<[^>]*>"), ""));
  EXPECT_NE(std::string::npos, text.find("<img src=x onerror=alert(1) >"));
  EXPECT_NE(std::string::npos, text.find("<script>alert(2)</script>"));
  EXPECT_NE(std::string::npos, text.find("<i>Eve</i>"));
}

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<unsigned char> rgba;
  bool Near(unsigned x, unsigned y, int r, int g, int b) const {
    const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return std::abs(p[0] - r) <= 24 && std::abs(p[1] - g) <= 24 && std::abs(p[2] - b) <= 24;
  }
};

bool DecodePng(const fs::path& file, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return false;
  return true;
}

TEST_F(WallPageBrowserTest, AScreenshotShowsTheBrownAndCyanLines) {
  const fs::path shot = dir_ / "shot.png";
  Chromium("--screenshot=" + ShellQuote(shot.string()), dir_ / "screenshot.out");
  Picture picture;
  ASSERT_TRUE(DecodePng(shot, picture)) << "no PNG at " << shot;
  ASSERT_GT(picture.width, 700u);

  // The first pixel row that is mostly one colour over the width of the 40
  // blocks: the brown line (PC colour 6, #aa5500) and under it the cyan one
  // (PC colour 3, #00aaaa).
  auto firstBandOf = [&](int r, int g, int b) -> int {
    for (unsigned y = 0; y < picture.height; ++y) {
      unsigned count = 0;
      for (unsigned x = 0; x < picture.width; ++x) count += picture.Near(x, y, r, g, b);
      if (count >= 250) return static_cast<int>(y);
    }
    return -1;
  };
  const int brown = firstBandOf(0xaa, 0x55, 0x00);
  const int cyan = firstBandOf(0x00, 0xaa, 0xaa);
  ASSERT_GE(brown, 0) << "no brown line";
  ASSERT_GE(cyan, 0) << "no cyan line";
  EXPECT_LT(brown, cyan) << "the brown line is the one above";
  EXPECT_LT(cyan - brown, 40) << "on neighbouring rows";
  // And the page around them is the door's black.
  EXPECT_TRUE(picture.Near(picture.width - 5, picture.height - 5, 0, 0, 0));
}

}  // namespace
