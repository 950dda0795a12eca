#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <type_traits>

namespace {

namespace fs = std::filesystem;

static_assert(!std::is_copy_constructible_v<base_testing::TempDir>);
static_assert(!std::is_copy_assignable_v<base_testing::TempDir>);

TEST(TempDir, FreshFolderRemovedWithItsContent) {
  fs::path kept;
  {
    const base_testing::TempDir first("base-testing");
    const base_testing::TempDir second("base-testing");
    kept = first.path();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(kept.parent_path(), fs::temp_directory_path());
    EXPECT_TRUE(kept.filename().string().starts_with("base-testing-"));
    EXPECT_EQ(first.file("a.txt"), kept / "a.txt");
    EXPECT_EQ(first / "a.txt", kept / "a.txt");
    fs::create_directories(first / "sub" / "deeper");
    std::ofstream(first.file("sub/deeper/b.txt")) << "text";
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(RunCommand, StatusOutputAndStandardError) {
  using base_testing::ErrorOutput;
  using base_testing::run_command;
  struct Case {
    const char* command;
    ErrorOutput error_output;
    int status;
    const char* output;
  };
  const Case cases[] = {
      {"echo out; echo err >&2", ErrorOutput::merged, 0, "out\nerr\n"},
      {"echo out; echo err >&2", ErrorOutput::discarded, 0, "out\n"},
      {"printf 'a b' | tr ' ' '-'; exit 3", ErrorOutput::merged, 3, "a-b"},
      {"sleep 30", ErrorOutput::merged, 124, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const base_testing::CommandResult r = run_command(c.command, 1, c.error_output);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.output);
  }
}

TEST(RunCommand, QuotedWordsReachTheProgramUnchanged) {
  const std::string word = "it's a \"word\" with $HOME and `ls` \\ ;|&";
  const auto r = base_testing::run_command("printf '%s' " + base_testing::shell_quote(word));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, word);
  EXPECT_EQ(base_testing::shell_quote(""), "''");
}

TEST(RunCommand, ProgramsOnThePath) {
  EXPECT_TRUE(base_testing::have_program("sh"));
  EXPECT_FALSE(base_testing::have_program("no-such-program-of-the-tests"));
}

}  // namespace
