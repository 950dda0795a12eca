// The first paragraph of every page of the clean corpus files rewritten with
// its words reversed, as the editor rewrites it, each result judged the way
// the six-file test judges it: qpdf --check, the input's fonts still listed
// by pdffonts, pdftotext reading the new words inside the new box, and the
// page outside the old and new boxes unchanged at 100 dpi.
#include "worker_process.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::json;
using base_testing::shell_quote;

std::string judge() { return std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/texto_judge.py"; }

std::set<std::string> font_names(const std::string& pdf) {
  std::istringstream lines(
      base_testing::run_command("pdffonts " + shell_quote(pdf), 120, base_testing::ErrorOutput::discarded).output);
  std::set<std::string> names;
  std::string line;
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n >= 2) names.insert(line.substr(0, line.find(' ')));
  }
  return names;
}

std::string reversed_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  std::string out;
  for (auto it = words.rbegin(); it != words.rend(); ++it) out += (out.empty() ? "" : " ") + *it;
  return out;
}

struct PageJob {
  std::string name;  // relative to the corpus folder
  std::string file;
  std::uint64_t page = 0;
};

// The worker lays out a dynamic XFA form that was never laid out as it opens
// it, so the edit is made on, and judged against, the laid-out pages; an
// unchanged input would be compared with pages it never had. The copy and
// its page count, or nothing for any other file (or a form that does not
// lay out, which the worker then opens as it is).
std::optional<std::pair<std::string, std::uint64_t>> laid_out_copy(const std::string& pdf,
                                                                     const std::filesystem::path& out) {
  const std::string xfa = shell_quote(std::string(TOLVANESK_BIN_DIR) + "/varnosta-xfa");
  const std::string status = base_testing::run_command(xfa + " status " + shell_quote(pdf), 120).output;
  if (status.find("kind\tdynamic\n") == std::string::npos || status.find("has_layout_record\t0\n") == std::string::npos) {
    return std::nullopt;
  }
  const auto laid = base_testing::run_command(xfa + " layout " + shell_quote(pdf) + " " + shell_quote(out.string()), 300);
  const std::size_t at = laid.output.find("pages\t");
  if (laid.status != 0 || at == std::string::npos) return std::nullopt;
  return std::pair{out.string(), std::strtoull(laid.output.c_str() + at + 6, nullptr, 10)};
}

enum class Outcome { no_block, refused, judged_good, judged_bad };

struct PageResult {
  Outcome outcome = Outcome::no_block;
  std::string note;
};

// One page: its first visible, typeset block of two words or more rewritten;
// the worker must answer (a refusal is a result, a crash is not).
PageResult edit_first_block(const PageJob& job, const std::filesystem::path& dir) {
  const std::string page_options = Json{{"pagina", job.page}}.dump();
  const ProcessResult listed = run_process(worker_path(), {"run", "blocos-de-texto", "--opcoes", page_options, job.file}, {});
  if (listed.code() != 0) {
    return {listed.code() == 2 ? Outcome::refused : Outcome::judged_bad, "listing exit " + std::to_string(listed.code())};
  }
  const Json blocks = Json::parse(listed.out_text(), nullptr, false).value("blocos", Json::array());
  const Json* chosen = nullptr;
  for (const Json& b : blocks) {
    const std::string t = b.value("texto", "");
    if (!b.value("invisivel", false) && !b.value("desenhada", false) && t.find(' ') != std::string::npos) {
      chosen = &b;
      break;
    }
  }
  if (chosen == nullptr) return {};
  const std::string fresh = reversed_words((*chosen)["texto"]);
  const std::string out = (dir / "out.pdf").string();
  std::filesystem::remove(out);
  const Json options = {{"pagina", job.page},
                        {"bloco", (*chosen)["indice"]},
                        {"original", (*chosen)["texto"]},
                        {"texto", fresh},
                        {"empurrar", false}};
  const ProcessResult r = run_process(worker_path(), {"run", "editar-texto", "--opcoes", options.dump(), "--saida", out, job.file}, {});
  if (r.code() == 2) return {Outcome::refused, r.err};
  if (r.code() != 0) return {Outcome::judged_bad, "edit exit " + std::to_string(r.code()) + ": " + r.err};
  std::vector<std::string> problems;
  if (base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null 2>&1", 300).status != 0) {
    problems.push_back("qpdf --check");
  }
  const std::set<std::string> before = font_names(job.file);
  const std::set<std::string> after = font_names(out);
  for (const std::string& f : before) {
    if (!after.contains(f)) problems.push_back("font " + f + " gone");
  }
  std::ofstream(dir / "r.json") << r.out_text();
  const Json& old = (*chosen)["caixa"];
  const std::string old_box =
      Json(old[0]).dump() + "," + Json(old[1]).dump() + "," + Json(old[2]).dump() + "," + Json(old[3]).dump();
  const auto judged = base_testing::run_command("/usr/bin/python3 " + shell_quote(judge()) + " edited " +
                                                    shell_quote((dir / "r.json").string()) + " " + shell_quote(job.file) +
                                                    " " + shell_quote(out) + " " + old_box + " " + shell_quote(fresh) +
                                                    " " + std::to_string(job.page),
                                                300);
  if (judged.status != 0 || judged.output.find("reads 1") == std::string::npos) problems.push_back("new text not read");
  const std::size_t at = judged.output.find("psnr ");
  const std::string psnr = at == std::string::npos ? "0" : judged.output.substr(at + 5);
  if (!psnr.starts_with("inf") && std::strtod(psnr.c_str(), nullptr) < 50.0) problems.push_back("psnr " + psnr);
  if (problems.empty()) return {Outcome::judged_good, ""};
  std::string note;
  for (const std::string& p : problems) note += (note.empty() ? "" : "; ") + p;
  return {Outcome::judged_bad, note};
}

// Known differences, by file and page, with the failure each gives: pages
// where the rewrite, as the editor does it, is not expected to pass these
// checks. A listed page that passes, or fails otherwise, fails the test.
const std::map<std::string, std::string>& known_differences() {
  static const std::map<std::string, std::string> known = {
      // A chapter title whose reversed words put "8. Chapter" at the head
      // of its second row: the block found again reads that row as a
      // numbered item of its own, and holds the first row alone.
      {"qpdf/qpdf/qtest/qpdf/deterministic-id-in.pdf page 29", "new text not read"},
  };
  return known;
}

// Whether a page's failure is the listed one: the same problems, a number
// after the last one aside (the PSNR it measured).
bool fails_as_listed(const std::string& note, const std::string& listed) {
  return note.starts_with(listed) && note.find(';', listed.size()) == std::string::npos &&
         (note.size() == listed.size() || note[listed.size()] == ' ');
}

// One collection of the corpus (its top folder), or one shard of it, per
// test, so that they run side by side and each answers for its own pages.
struct Sweep {
  const char* collection;
  unsigned shard = 0;
  unsigned shards = 1;
};

void PrintTo(const Sweep& s, std::ostream* out) { *out << s.collection << " " << s.shard << "/" << s.shards; }

class HeavyTextEditSweep : public testing::TestWithParam<Sweep> {};

TEST_P(HeavyTextEditSweep, FirstBlockOfEveryCleanPage) {
  TOLVANESK_REQUIRE_CORPUS();
  const Sweep sweep = GetParam();
  const std::string collection = std::string(sweep.collection) + "/";
  for (const char* tool : {"pdftotext", "pdffonts", "pdftoppm", "qpdf", "convert", "compare"}) {
    TOLVANESK_REQUIRE_PROGRAM(tool);
  }
  std::vector<PageJob> jobs;
  std::size_t nth = 0;
  base_testing::TempDir tmp;
  for (const base_testing::CorpusFile& f : base_testing::corpus_manifest().files) {
    if (!f.plain() || !f.is_pdf() || !f.pages || !f.path.starts_with(collection)) continue;
    if (nth++ % sweep.shards != sweep.shard) continue;
    std::string file = base_testing::corpus_path(f).string();
    std::uint64_t pages = *f.pages;
    if (const auto laid_out = laid_out_copy(file, tmp / ("laid-out-" + std::to_string(nth) + ".pdf"))) {
      std::tie(file, pages) = *laid_out;
    }
    for (std::uint64_t p = 1; p <= pages; ++p) jobs.push_back({f.path, file, p});
  }
  ASSERT_FALSE(jobs.empty());
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::size_t blocks = 0, refused = 0, good = 0, listed = 0;
  std::vector<std::string> bad;
  std::map<std::string, std::string> known_seen;
  const auto worker = [&](unsigned n) {
    const std::filesystem::path dir = tmp / std::to_string(n);
    std::filesystem::create_directories(dir);
    for (std::size_t i; (i = next++) < jobs.size();) {
      const PageResult r = edit_first_block(jobs[i], dir);
      const std::string where = jobs[i].name + " page " + std::to_string(jobs[i].page);
      const std::lock_guard held(lock);
      if (const auto k = known_differences().find(where); k != known_differences().end()) {
        known_seen[where] = r.outcome == Outcome::judged_bad ? r.note : "no failure";
        if (r.outcome == Outcome::judged_bad && fails_as_listed(r.note, k->second)) {
          ++listed;
          continue;
        }
      }
      if (r.outcome == Outcome::no_block) continue;
      ++blocks;
      if (r.outcome == Outcome::refused) ++refused;
      if (r.outcome == Outcome::judged_good) ++good;
      if (r.outcome == Outcome::judged_bad) bad.push_back(where + ": " + r.note);
    }
  };
  // Four workers for a whole collection, two for each of a shard's.
  std::vector<std::thread> threads;
  for (unsigned n = 0; n < (sweep.shards > 1 ? 2u : 4u); ++n) threads.emplace_back(worker, n);
  for (std::thread& t : threads) t.join();
  const std::size_t successes = good + bad.size();
  std::string listing;
  for (const std::string& b : bad) listing += "\n  " + b;
  std::cout << "pages " << jobs.size() << ", with a block " << blocks << ", refused " << refused << ", rewritten "
            << successes << ", judged good " << good << ", known differences " << listed << listing << "\n";
  ASSERT_GT(successes, 0u);
  EXPECT_GE(static_cast<double>(good), 0.9 * static_cast<double>(successes)) << listing;
  // A crash or a hang of the worker is never one of the tolerated results.
  for (const std::string& b : bad) EXPECT_EQ(b.find(" exit "), std::string::npos) << b;
  for (const auto& [where, why] : known_differences()) {
    const auto seen = known_seen.find(where);
    if (seen == known_seen.end()) continue;  // another collection's, or another shard's
    EXPECT_TRUE(fails_as_listed(seen->second, why)) << where << " no longer fails as listed: " << seen->second;
  }
}

// The qpdf collection is large: sixteen shards, so that ctest -j runs them
// side by side and each ends well within its time limit under the
// sanitizers on two loaded cores (eight of them took over 300 s each).
std::vector<Sweep> sweeps() {
  std::vector<Sweep> all = {Sweep{"pypdf"}, Sweep{"pdfa"}, Sweep{"signed"}, Sweep{"xfa"}};
  constexpr unsigned qpdf_shards = 16;
  for (unsigned k = 0; k < qpdf_shards; ++k) all.push_back(Sweep{"qpdf", k, qpdf_shards});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HeavyTextEditSweep, testing::ValuesIn(sweeps()));

}  // namespace
