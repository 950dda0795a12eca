// Every program the build leaves in its bin folder, run as a person trying
// it would: "--help" prints its usage and exits 0, an option it does not
// know prints the usage on standard error and exits 2, and neither writes
// anything where it runs.
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

bool executable(const fs::directory_entry& e) {
  std::error_code ec;
  return e.is_regular_file(ec) &&
         (e.status(ec).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

TEST(Programs, AnswerHelpAndRefuseUnknownOptionsWritingNothing) {
  const fs::path bin = TOLVANESK_BIN_DIR;
  std::set<std::string> seen;
  for (const fs::directory_entry& e : fs::directory_iterator(bin)) {
    if (!executable(e)) continue;
    const std::string name = e.path().filename().string();
    seen.insert(name);
    base_testing::TempDir folder;
    const std::string program = base_testing::shell_quote(e.path().string());
    const std::string in = "cd " + base_testing::shell_quote(folder.path().string()) + " && ";
    const auto help = base_testing::run_command(in + program + " --help 2>/dev/null </dev/null", 60,
                                                base_testing::ErrorOutput::discarded);
    EXPECT_EQ(help.status, 0) << name << " --help";
    EXPECT_NE(help.output.find("us"), std::string::npos)
        << name << " --help printed: " << help.output;
    const auto unknown =
        base_testing::run_command(in + program + " --no-such-option 2>&1 >/dev/null </dev/null", 60,
                                  base_testing::ErrorOutput::discarded);
    EXPECT_EQ(unknown.status, 2) << name << " --no-such-option";
    EXPECT_NE(unknown.output.find("us"), std::string::npos)
        << name << " printed on stderr: " << unknown.output;
    EXPECT_TRUE(fs::is_empty(folder.path())) << name << " wrote into its working folder";
  }
  // The programs every build makes are among them.
  for (const char* p : {"tolvanesk-motor", "varnosta-cos", "cmyk-profile-gen", "cmap-pack",
                        "tolvanesk-empacotar-ativos"}) {
    EXPECT_TRUE(seen.contains(p)) << p << " not in " << bin;
  }
}

}  // namespace
