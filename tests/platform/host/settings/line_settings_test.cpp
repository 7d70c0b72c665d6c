// Whether a COM port's line is this process's own standard input or output.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/host/settings/line_settings.h"
#include "platform/host/settings/settings.h"

namespace host {
namespace {

TEST(LineSettingsTest, CallerLineOnStandardInputOrOutput) {
  // A copy of standard output stands for a BBS that hands its socket over as a
  // numbered descriptor which is also our output.
  const int copyOfStdout = dup(STDOUT_FILENO);
  ASSERT_GE(copyOfStdout, 0);
  const int other = open("/proc/self/exe", O_RDONLY);  // a file that is neither
  ASSERT_GE(other, 0);
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    bool expected;
  } kRows[] = {
      {"no ports", {}, false},
      {"stdio", {{"VORLITH_COM2", "stdio"}}, true},
      {"stdio with options", {{"VORLITH_COM1", "stdio,telnet"}}, true},
      {"socket", {{"VORLITH_COM1", "tcp-listen:127.0.0.1:2323"}}, false},
      {"fd of standard output", {{"VORLITH_COM1", "fd:" + std::to_string(copyOfStdout)}}, true},
      {"fd of another file", {{"VORLITH_COM1", "fd:" + std::to_string(other) + ",raw"}}, false},
      {"fd not open", {{"VORLITH_COM1", "fd:65000"}}, false},
      {"device that is standard output", {{"VORLITH_COM3", "/proc/self/fd/1"}}, true},
      {"device that is another file", {{"VORLITH_COM3", "/proc/self/exe"}}, false},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    DoorSettings s;
    std::string error;
    ASSERT_TRUE(ReadSettings(row.env, s, error)) << error;
    EXPECT_EQ(CallerLineIsStdio(s.lines), row.expected);
  }
  close(copyOfStdout);
  close(other);
}

}  // namespace
}  // namespace host
