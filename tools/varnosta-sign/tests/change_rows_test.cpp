// The change analysis of incremental updates made by outside writers (mutool
// scripts saved incrementally, pdfsig adding a second signature) to a file
// signed with openssl cms and to its certified copies at each DocMDP level
// (make_change_rows.py), and updates of the test's own (a security store with
// streams, a changed /Perms, /Metadata, a number listed twice in one
// section, an entry past the signed end, hostile store arrays). Each row gives exactly the table's verdict and
// categories; the objects the analysis takes as changed are exactly those
// whose qpdf JSON differs between the signed revision and the whole file;
// pdfsig still finds the first signature valid over part of the file.
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-sign";
const std::string script = std::string(TOLVANESK_SOURCE_DIR) + "/tools/varnosta-sign/tests/make_change_rows.py";

struct Rows {
  base_testing::TempDir dir{"change-rows"};
  std::string problem;
  std::vector<std::tuple<std::string, std::string, std::uint64_t>> rows;

  Rows() {
    const auto result =
        run_command("/usr/bin/python3 " + shell_quote(script) + " " + shell_quote(dir.path().string()), 600);
    if (result.status != 0) {
      problem = result.output;
      return;
    }
    std::ifstream in(dir.path() / "rows.txt");
    std::string row;
    std::string base;
    std::uint64_t length = 0;
    while (in >> row >> base >> length) rows.emplace_back(row, base, length);
  }
};

const Rows& rows() {
  static const Rows made;
  return made;
}

struct Expected {
  std::string verdict;
  std::string categories;
};

const std::map<std::pair<std::string, std::string>, Expected> table = {
    {{"add-text", "base"}, {"permitted", "comments"}},
    {{"add-link", "base"}, {"not permitted", "links"}},
    {{"delete-annotation", "base"}, {"permitted", "comments"}},
    {{"fill-text", "base"}, {"permitted", "form fill"}},
    {{"add-page", "base"}, {"not permitted", "pages added or removed"}},
    {{"rotate-page", "base"}, {"not permitted", "page content"}},
    {{"replace-content", "base"}, {"not permitted", "page content"}},
    {{"second-signature", "base"}, {"permitted", "signature, form fill"}},
    {{"security-store", "base"}, {"permitted", "metadata, document security store"}},
    {{"changed-perms", "base"}, {"not permitted", "document structure"}},
    {{"metadata", "base"}, {"permitted", "metadata"}},
    {{"add-text", "certified-1"}, {"not permitted", "comments"}},
    {{"add-link", "certified-1"}, {"not permitted", "comments, links"}},
    {{"delete-annotation", "certified-1"}, {"not permitted", "comments"}},
    {{"fill-text", "certified-1"}, {"not permitted", "form fill"}},
    {{"add-page", "certified-1"}, {"not permitted", "pages added or removed, comments"}},
    {{"rotate-page", "certified-1"}, {"not permitted", "page content"}},
    {{"replace-content", "certified-1"}, {"not permitted", "page content"}},
    {{"second-signature", "certified-1"}, {"not permitted", "form fill, signature"}},
    {{"add-text", "certified-2"}, {"not permitted", "comments"}},
    {{"add-link", "certified-2"}, {"not permitted", "comments, links"}},
    {{"delete-annotation", "certified-2"}, {"not permitted", "comments"}},
    {{"fill-text", "certified-2"}, {"permitted", "form fill"}},
    {{"add-page", "certified-2"}, {"not permitted", "pages added or removed, comments"}},
    {{"rotate-page", "certified-2"}, {"not permitted", "page content"}},
    {{"replace-content", "certified-2"}, {"not permitted", "page content"}},
    {{"second-signature", "certified-2"}, {"permitted", "signature, form fill"}},
    {{"add-text", "certified-3"}, {"permitted", "comments"}},
    {{"add-link", "certified-3"}, {"not permitted", "links"}},
    {{"delete-annotation", "certified-3"}, {"permitted", "comments"}},
    {{"fill-text", "certified-3"}, {"permitted", "form fill"}},
    {{"add-page", "certified-3"}, {"not permitted", "pages added or removed"}},
    {{"rotate-page", "certified-3"}, {"not permitted", "page content"}},
    {{"replace-content", "certified-3"}, {"not permitted", "page content"}},
    {{"second-signature", "certified-3"}, {"permitted", "signature, form fill"}},
    // The test's own rows: a number listed twice in one section (the first
    // listing is the signed one, so only the conflict is found, as a change
    // of the page's content stream), and the two mend cases: an entry of the
    // signed revision past its own end, supplied by the update's bytes, and
    // store dictionaries changed in place whose arrays cost more comparisons
    // than the analysis spends (taken as ordinary changed objects).
    {{"listed-twice", "base"}, {"not permitted", "page content"}},
    {{"entry-past-end", "past-end"}, {"not permitted", "page content"}},
    {{"hostile-store", "store"}, {"not permitted", "other changes"}},
};

// Objects that qpdf's JSON gives as changed and the analysis does not take
// as changed, by row, with the reason.
const std::map<std::pair<std::string, std::string>, std::set<std::string>> qpdf_only = {
    // In the signed revision object 4 cannot be read, and qpdf writes the
    // page's reference to it as null.
    {{"entry-past-end", "past-end"}, {"3"}},
};

// The objects of qpdf's JSON of a file, XRef and object streams left out.
std::map<std::string, json> qpdf_objects(const fs::path& file) {
  const auto result = run_command("qpdf --json=2 --json-key=qpdf --json-stream-data=inline " +
                                      shell_quote(file.string()),
                                  60, base_testing::ErrorOutput::discarded);
  std::map<std::string, json> objects;
  const json out = json::parse(result.output, nullptr, false);
  if (out.is_discarded()) return objects;
  for (const auto& [key, value] : out["qpdf"][1].items()) {
    if (!key.starts_with("obj:")) continue;
    if (value.contains("stream")) {
      const json& dict = value["stream"]["dict"];
      const std::string type = dict.value("/Type", "");
      if (type == "/XRef" || type == "/ObjStm") continue;
    }
    objects.emplace(key.substr(4, key.find(' ') - 4), value);
  }
  return objects;
}

TEST(VarnostaSignChangeRows, OutsideWritersUpdatesGiveTheTablesVerdicts) {
  for (const char* program : {"mutool", "pdfsig", "certutil", "pk12util", "openssl", "qpdf"}) {
    TOLVANESK_REQUIRE_PROGRAM(program);
  }
  const Rows& made = rows();
  ASSERT_TRUE(made.problem.empty()) << made.problem;
  ASSERT_EQ(made.rows.size(), table.size());
  for (const auto& [row, base, length] : made.rows) {
    const fs::path file = made.dir.path() / (row + "-" + base + ".pdf");
    const std::string what = row + " on " + base;
    const auto result = run_command(shell_quote(tool) + " changes " + shell_quote(file.string()) + " " +
                                    std::to_string(length) + " --objects");
    ASSERT_EQ(result.status, 0) << what << ": " << result.output;
    std::string verdict;
    std::string categories;
    std::set<std::string> ours;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("verdict: ")) verdict = line.substr(9);
      if (line.starts_with("categories: ")) categories = line.substr(12);
      if (line.starts_with("object ")) ours.insert(line.substr(7, line.find(' ', 7) - 7));
    }
    const Expected& want = table.at({row, base});
    EXPECT_EQ(verdict, want.verdict) << what;
    EXPECT_EQ(categories, want.categories) << what;

    // The objects taken as changed are those whose qpdf JSON differs.
    const fs::path prefix = made.dir.path() / (row + "-" + base + ".head.pdf");
    run_command("head -c " + std::to_string(length) + " " + shell_quote(file.string()) + " > " +
                shell_quote(prefix.string()));
    const auto before = qpdf_objects(prefix);
    const auto after = qpdf_objects(file);
    ASSERT_FALSE(before.empty()) << what;
    std::set<std::string> theirs;
    for (const auto& [number, value] : after) {
      const auto old = before.find(number);
      if (old == before.end() || old->second != value) theirs.insert(number);
    }
    for (const auto& [number, value] : before) {
      if (!after.contains(number)) theirs.insert(number);
    }
    if (const auto named = qpdf_only.find({row, base}); named != qpdf_only.end()) {
      for (const std::string& number : named->second) {
        EXPECT_TRUE(theirs.erase(number)) << what << ": qpdf no longer differs in object " << number;
      }
    }
    EXPECT_EQ(ours, theirs) << what;

    // The first signature still verifies, over part of the file.
    const auto sig = run_command("pdfsig " + shell_quote(file.string()), 60);
    EXPECT_NE(sig.output.find("Signature is Valid."), std::string::npos) << what << sig.output;
    EXPECT_NE(sig.output.find("Not total document signed"), std::string::npos) << what << sig.output;
  }
}

}  // namespace
