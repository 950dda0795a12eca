/*
 * Checks how the LibreOffice program is looked up. `soffice_candidates` builds an ordered list
 * from the variable, the PATH and the install paths, whether or not the files exist;
 * `first_soffice_among` then picks from such a list by looking at the disk. The last tests run
 * `find_soffice` against the real environment of the process.
 */
#include "create/find_soffice.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <base_testing/temp_dir.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using varnosta::create::first_soffice_among;
using varnosta::create::soffice_candidates;

class SofficeDir : public testing::Test {
 protected:
  std::string make_file(const std::string& rel, bool executable) {
    const fs::path p = dir_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\nexit 0\n";
    // The stream above is a temporary, closed by the end of its statement, so the script is
    // complete before its mode is set.
    fs::permissions(p, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    return p.string();
  }
  base_testing::TempDir dir_{"soffice-test"};
};

TEST(SofficeCandidates, OrderAndSkippedPathElements) {
  const std::string_view install[] = {"/fixed/soffice"};
  const std::vector<std::string> c =
      soffice_candidates("/env/soffice", "/a::relative/bin:/b/:./here", install);
  // The empty element, `relative/bin` and `./here` are skipped, and the trailing slash of `/b/`
  // doesn't double.
  const std::vector<std::string> expected = {"/env/soffice", "/a/soffice", "/a/libreoffice",
                                             "/b/soffice",   "/b/libreoffice", "/fixed/soffice"};
  EXPECT_EQ(c, expected);
}

// An unset value and an empty one count the same, for the variable as well as for PATH.
TEST(SofficeCandidates, EmptyVariableAndMissingPath) {
  const std::string_view install[] = {"/x"};
  EXPECT_EQ(soffice_candidates("", std::nullopt, install), std::vector<std::string>{"/x"});
  EXPECT_EQ(soffice_candidates(std::nullopt, "", install), std::vector<std::string>{"/x"});
}

TEST(SofficeCandidates, FixedInstallPaths) {
  const auto paths = varnosta::create::soffice_install_paths();
  ASSERT_EQ(paths.size(), 6u);
  EXPECT_EQ(paths[0], "/usr/bin/soffice");
  EXPECT_EQ(paths[5], "/opt/libreoffice/program/soffice");
}

TEST_F(SofficeDir, TakesOnlyExecutableRegularFiles) {
  const std::string plain = make_file("plain/soffice", false);
  const std::string exec = make_file("bin/soffice", true);
  const std::string other = make_file("bin/libreoffice", true);
  // Directories normally carry execute permission, so a test of permission alone would accept this
  // one.
  fs::create_directories(dir_ / "isdir" / "soffice");
  fs::create_symlink(dir_ / "missing", dir_ / "dangling");
  fs::create_symlink(exec, dir_ / "link");
  const std::vector<std::string> c = {(dir_ / "nothing").string(), plain,
                                      (dir_ / "isdir" / "soffice").string(),
                                      (dir_ / "dangling").string(), (dir_ / "link").string(),
                                      other};
  // The link is returned under its own path, not its target's, and `other`, though executable,
  // comes later and loses.
  EXPECT_EQ(first_soffice_among(c), (dir_ / "link").string());
  const std::vector<std::string> none = {(dir_ / "nothing").string(), plain,
                                         (dir_ / "dangling").string()};
  EXPECT_EQ(first_soffice_among(none), std::nullopt);
}

TEST_F(SofficeDir, SofficeBeforeLibreofficeInOneDirectory) {
  // Made before `soffice`, so the result can't come from the order of creation.
  make_file("bin/libreoffice", true);
  const std::string s = make_file("bin/soffice", true);
  const std::vector<std::string> c =
      soffice_candidates(std::nullopt, (dir_ / "bin").string(), {});
  EXPECT_EQ(first_soffice_among(c), s);
}

TEST_F(SofficeDir, NeverFromTheCurrentDirectory) {
  make_file("cwd/soffice", true);
  const fs::path old = fs::current_path();
  fs::current_path(dir_ / "cwd");
  // Shells read an empty PATH element as the current directory; here it is dropped like `.` and
  // `cwd`.
  const std::vector<std::string> c = soffice_candidates(std::nullopt, ":.:cwd", {});
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(first_soffice_among(c), std::nullopt);
  // The working directory belongs to the whole process, so it is put back for later tests. The
  // checks above are `EXPECT`, which carry on after a failure, so this line is still reached.
  fs::current_path(old);
}

TEST_F(SofficeDir, EnvironmentVariableWins) {
  const std::string stub = make_file("stub/office", true);
  const char* old = std::getenv("VARNOSTA_SOFFICE");
  // Copied before `setenv`, which may invalidate the pointer from `getenv`; afterwards `old` only
  // tells whether the variable was set.
  const std::string saved = old ? old : "";
  ::setenv("VARNOSTA_SOFFICE", stub.c_str(), 1);
  EXPECT_EQ(varnosta::create::find_soffice(), stub);
  // A value that names nothing falls through to PATH and the install paths.
  ::setenv("VARNOSTA_SOFFICE", (dir_ / "none").c_str(), 1);
  // Only the inequality is checked, because what is found next depends on the machine.
  EXPECT_NE(varnosta::create::find_soffice(), (dir_ / "none").string());
  if (old) {
    ::setenv("VARNOSTA_SOFFICE", saved.c_str(), 1);
  } else {
    ::unsetenv("VARNOSTA_SOFFICE");
  }
}

TEST(FindSoffice, LibreOfficeOfThisMachine) {
  // Every machine of the project has LibreOffice installed.
  EXPECT_TRUE(varnosta::create::find_soffice().has_value());
}

}  // namespace
