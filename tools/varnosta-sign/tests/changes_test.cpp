// `varnosta-sign changes` on the signed files of the corpus, against each
// signed revision that later updates follow, judged against what the
// corpus README tells of those updates.
#include <base_testing/corpus.hpp>
#include <base_testing/cpu_time.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;
using nlohmann::json;

const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-sign";

fs::path signed_file(const std::string& name) { return base_testing::corpus_dir() / "signed" / name; }

// The ends of the byte ranges of the file's signatures that bytes other than
// white space follow, in field order, without repeats.
std::vector<std::uint64_t> signed_revision_ends(const fs::path& file) {
  const auto result = run_command("timeout 20 " + shell_quote(tool) + " fields " + shell_quote(file.string()));
  const json listing = json::parse(result.output, nullptr, false);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint64_t> ends;
  if (!listing.is_object()) return ends;
  for (const json& field : listing["fields"]) {
    const json& range = field["byte_range"];
    if (!field["signed"].get<bool>() || !range.is_array() || range.size() != 4) continue;
    const double end = range[2].get<double>() + range[3].get<double>();
    if (end <= 0 || end >= static_cast<double>(bytes.size())) continue;
    const auto at = static_cast<std::uint64_t>(end);
    if (bytes.find_first_not_of(std::string("\0\t\n\f\r ", 6), at) == std::string::npos) continue;
    if (std::find(ends.begin(), ends.end(), at) == ends.end()) ends.push_back(at);
  }
  return ends;
}

struct Verdict {
  std::string verdict;
  std::string categories;
};

Verdict changes_of(const fs::path& file, std::uint64_t end) {
  const auto result = run_command("timeout 20 " + shell_quote(tool) + " changes " + shell_quote(file.string()) + " " +
                                  std::to_string(end));
  Verdict verdict;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("verdict: ")) verdict.verdict = line.substr(9);
    if (line.starts_with("categories: ")) verdict.categories = line.substr(12);
  }
  return verdict;
}

// Per file, per signed revision in field order: the verdict and the
// categories.
const std::map<std::string, std::vector<Verdict>> expected = {
#include "changes_expected.inc"
};

void check_file(const std::string& name) {
  const fs::path file = signed_file(name);
  const std::vector<std::uint64_t> ends = signed_revision_ends(file);
  std::vector<std::string> got;
  for (const std::uint64_t end : ends) {
    // The tool's processor time, start-up included: wall time on a loaded
    // machine would measure the machine.
    const double start = base_testing::children_cpu_seconds();
    const Verdict verdict = changes_of(file, end);
    EXPECT_LT(base_testing::children_cpu_seconds() - start, 1.0) << name << " at " << end;
    got.push_back(verdict.verdict + " | " + verdict.categories);
  }
  std::vector<std::string> want;
  const auto found = expected.find(name);
  if (found != expected.end()) {
    for (const Verdict& v : found->second) want.push_back(v.verdict + " | " + v.categories);
  }
  EXPECT_EQ(got, want) << name;
}

TEST(VarnostaSignChanges, PadesLongTermAddsTheSecurityStore) {
  TOLVANESK_REQUIRE_CORPUS();
  check_file("pdfcpu-testPAdES_BLT.pdf");
}

TEST(HeavyVarnostaSignChanges, EverySignedCorpusFile) {
  TOLVANESK_REQUIRE_CORPUS();
  for (const auto& entry : fs::directory_iterator(base_testing::corpus_dir() / "signed")) {
    if (entry.path().extension() != ".pdf") continue;
    check_file(entry.path().filename().string());
  }
}

}  // namespace
