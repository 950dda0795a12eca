/*
 * Runs the helpers that other tests build on against the real file system, shell and environment:
 * temporary folders, shell commands with a time limit, checks for required programs, and the
 * manifest of the PDF corpus. Manifest parsing is tested on text written into a TempDir, while the
 * last test reads the shared corpus and checks the manifest, the sample and the files on disk
 * against each other. CiSet changes the environment of the whole process, so its destructor has to
 * put CI back before the next test reads it.
 */
#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <type_traits>

namespace {

namespace fs = std::filesystem;

// A copy would be a second owner, and its destructor would remove a folder the first still uses.
static_assert(!std::is_copy_constructible_v<base_testing::TempDir>);
static_assert(!std::is_copy_assignable_v<base_testing::TempDir>);

TEST(TempDir, FreshFolderRemovedWithItsContent) {
  fs::path kept;
  {
    const base_testing::TempDir first("base-testing");
    const base_testing::TempDir second("base-testing");
    // Copied out because the path is needed after both objects are gone, to see that the folder
    // went with them.
    kept = first.path();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(kept.parent_path(), fs::temp_directory_path());
    EXPECT_TRUE(kept.filename().string().starts_with("base-testing-"));
    EXPECT_EQ(first.file("a.txt"), kept / "a.txt");
    EXPECT_EQ(first / "a.txt", kept / "a.txt");
    // Content two levels down means the removal has to be recursive. The unnamed stream closes at
    // the end of its statement, so the file is complete before the folder goes.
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
  // The last case sleeps far beyond the limit of 1 given below and must report 124, the status
  // timeout(1) also uses. The third shows that a pipe works, that the shell's own exit status
  // comes back, and that no newline is added to the output.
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
  // The single quote is the hard part, since it would end a single-quoted shell word; the rest
  // would be expanded or split if left unquoted.
  const std::string word = "it's a \"word\" with $HOME and `ls` \\ ;|&";
  const auto r = base_testing::run_command("printf '%s' " + base_testing::shell_quote(word));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, word);
  // An empty word still needs its quotes, or the shell would see no argument at all.
  EXPECT_EQ(base_testing::shell_quote(""), "''");
}

TEST(RunCommand, ProgramsOnThePath) {
  EXPECT_TRUE(base_testing::have_program("sh"));
  EXPECT_FALSE(base_testing::have_program("no-such-program-of-the-tests"));
}

// The environment variable CI set for the life of the object.
class CiSet {
 public:
  explicit CiSet(const char* value) {
    // The old value is copied before setenv runs, because the pointer from getenv may not outlive
    // a change to the variable.
    if (const char* old = std::getenv("CI")) old_ = old;
    ::setenv("CI", value, 1);
  }
  // CI set to an empty string and CI not set are restored as different states.
  ~CiSet() {
    if (old_) {
      ::setenv("CI", old_->c_str(), 1);
    } else {
      ::unsetenv("CI");
    }
  }
  CiSet(const CiSet&) = delete;
  CiSet& operator=(const CiSet&) = delete;

 private:
  // Holds no value when CI was not set at all.
  std::optional<std::string> old_;
};

// A fatal gtest failure returns from the function it occurs in, so the check sits in a void
// function of its own that EXPECT_FATAL_FAILURE can call.
void require_a_missing_program() { TOLVANESK_REQUIRE_PROGRAM("no-such-program-of-the-tests"); }
void require_a_present_program() { TOLVANESK_REQUIRE_PROGRAM("sh"); }

TEST(Require, AMissingProgramFailsWhenCiIsSet) {
  const CiSet ci("true");
  EXPECT_TRUE(base_testing::checks_required());
  EXPECT_FATAL_FAILURE(require_a_missing_program(),
                       "the program no-such-program-of-the-tests is missing (a failure because CI is set)");
  // Outside EXPECT_FATAL_FAILURE, so a failure raised here would fail this test.
  require_a_present_program();
}

TEST(Require, CiCountsWhenSetAndNotEmpty) {
  {
    // This object ends with its block, so the one made next saves the value from before the test
    // and not the empty string.
    const CiSet ci("");
    EXPECT_FALSE(base_testing::checks_required());
  }
  const CiSet ci("1");
  EXPECT_TRUE(base_testing::checks_required());
}

TEST(CorpusManifest, LinesOutOfFormAreAProblem) {
  const std::string header = "path\tqpdf_check_exit\tpages\tencrypted\tneeds_password\tbytes\n";
  struct Case {
    const char* name;
    std::string text;
    std::size_t files;
    const char* problem;  // the start of the problem, empty for none
  };
  const Case cases[] = {
      {"two files", header + "a.pdf\t0\t3\t0\t0\t100\nb/c.pdf\t3\t-\t1\t1\t7\n", 2, ""},
      {"no files", header, 0, "/"},
      {"other column names", "path\tpages\n", 0, "unexpected column names: path\tpages"},
      {"a missing column", header + "a.pdf\t0\t3\t0\t0\n", 0, "line 2 is not in the manifest's form"},
      {"a page count that is no number", header + "a.pdf\t0\tx\t0\t0\t1\n", 0, "line 2"},
      {"a flag that is not 0 or 1", header + "a.pdf\t0\t1\t2\t0\t1\n", 0, "line 2"},
      {"an empty file name", header + "\t0\t1\t0\t0\t1\n", 0, "line 2"},
      {"an empty line after a file", header + "a.pdf\t0\t1\t0\t0\t1\n\nb\t\n", 1, "line 4"},
  };
  const base_testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir / "MANIFEST.tsv", std::ios::binary) << c.text;
    const auto manifest = base_testing::read_corpus_manifest(dir / "MANIFEST.tsv");
    EXPECT_EQ(manifest.files.size(), c.files);
    EXPECT_TRUE(manifest.problem.starts_with(c.problem)) << manifest.problem;
    // Every string starts with an empty one, so the check above would let an unexpected problem
    // through where none is wanted; this one catches it.
    EXPECT_EQ(manifest.problem.empty(), std::string_view(c.problem).empty()) << manifest.problem;
  }
  // The loop left its last, malformed text in the file, so the good one is written again.
  std::ofstream(dir / "MANIFEST.tsv", std::ios::binary)
      << header << "a.pdf\t0\t3\t0\t0\t100\nb/c.pdf\t3\t-\t1\t1\t7\n";
  const auto manifest = base_testing::read_corpus_manifest(dir / "MANIFEST.tsv");
  ASSERT_EQ(manifest.files.size(), 2u);
  const base_testing::CorpusFile& b = manifest.files[1];
  EXPECT_EQ(b.path, "b/c.pdf");
  EXPECT_EQ(b.qpdf_check, 3);
  // A page count of "-" is accepted and read as no value, unlike the "x" refused above.
  EXPECT_FALSE(b.pages.has_value());
  EXPECT_TRUE(b.encrypted);
  EXPECT_TRUE(b.needs_password);
  EXPECT_EQ(b.bytes, 7u);
  EXPECT_EQ(manifest.files[0].pages, 3u);
  EXPECT_TRUE(manifest.files[0].plain());
  EXPECT_FALSE(base_testing::read_corpus_manifest(dir / "missing.tsv").problem.empty());
}

// The shared corpus is all there, and every file of the default run's
// sample is in it.
TEST(CorpusManifest, TheSharedCorpusAndItsSample) {
  TOLVANESK_REQUIRE_CORPUS();
  const auto& files = base_testing::corpus_manifest().files;
  std::size_t clean = 0;
  std::size_t warnings = 0;
  // Exit values other than 0 and 3 count in neither total, so the two need not add up to the
  // number of files.
  for (const auto& f : files) {
    clean += f.qpdf_check == 0 ? 1 : 0;
    warnings += f.qpdf_check == 3 ? 1 : 0;
  }
  EXPECT_GE(files.size(), 700u);
  EXPECT_GE(clean, 500u);
  EXPECT_GE(warnings, 100u);
  const auto sample = base_testing::corpus_sample();
  EXPECT_GE(sample.size(), 15u);
  // The sizes differ when a listed path has no entry in the manifest.
  EXPECT_EQ(sample.size(), base_testing::corpus_sample_paths().size())
      << "a file of " << base_testing::corpus_sample_list() << " is not in the manifest";
  for (const auto& f : sample) {
    EXPECT_TRUE(fs::is_regular_file(base_testing::corpus_path(f))) << f.path;
  }
  // The sample and the files outside it must together account for the whole manifest.
  EXPECT_EQ(sample.size() + base_testing::corpus_outside_sample().size(), files.size());
}

}  // namespace
