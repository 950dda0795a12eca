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
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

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
  std::string file;
  std::uint64_t page = 0;
};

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

// One collection of the corpus (its top folder) per test, so that they run
// side by side and each answers for its own files.
class HeavyTextEditSweep : public testing::TestWithParam<const char*> {};

TEST_P(HeavyTextEditSweep, FirstBlockOfEveryCleanPage) {
  TOLVANESK_REQUIRE_CORPUS();
  const std::string collection = std::string(GetParam()) + "/";
  for (const char* tool : {"pdftotext", "pdffonts", "pdftoppm", "qpdf", "convert", "compare"}) {
    TOLVANESK_REQUIRE_PROGRAM(tool);
  }
  std::vector<PageJob> jobs;
  for (const base_testing::CorpusFile& f : base_testing::corpus_manifest().files) {
    if (!f.plain() || !f.is_pdf() || !f.pages || !f.path.starts_with(collection)) continue;
    for (std::uint64_t p = 1; p <= *f.pages; ++p) jobs.push_back({base_testing::corpus_path(f).string(), p});
  }
  ASSERT_FALSE(jobs.empty());
  base_testing::TempDir tmp;
  std::atomic<std::size_t> next{0};
  std::mutex lock;
  std::size_t blocks = 0, refused = 0, good = 0;
  std::vector<std::string> bad;
  const auto worker = [&](unsigned n) {
    const std::filesystem::path dir = tmp / std::to_string(n);
    std::filesystem::create_directories(dir);
    for (std::size_t i; (i = next++) < jobs.size();) {
      const PageResult r = edit_first_block(jobs[i], dir);
      const std::lock_guard held(lock);
      if (r.outcome == Outcome::no_block) continue;
      ++blocks;
      if (r.outcome == Outcome::refused) ++refused;
      if (r.outcome == Outcome::judged_good) ++good;
      if (r.outcome == Outcome::judged_bad) bad.push_back(jobs[i].file + " page " + std::to_string(jobs[i].page) + ": " + r.note);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned n = 0; n < 4; ++n) threads.emplace_back(worker, n);
  for (std::thread& t : threads) t.join();
  const std::size_t successes = good + bad.size();
  std::string listing;
  for (const std::string& b : bad) listing += "\n  " + b;
  std::cout << "pages " << jobs.size() << ", with a block " << blocks << ", refused " << refused << ", rewritten "
            << successes << ", judged good " << good << listing << "\n";
  ASSERT_GT(successes, 0u);
  EXPECT_GE(static_cast<double>(good), 0.9 * static_cast<double>(successes)) << listing;
  // A crash or a hang of the worker is never one of the tolerated results.
  for (const std::string& b : bad) EXPECT_EQ(b.find(" exit "), std::string::npos) << b;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HeavyTextEditSweep, testing::Values("pypdf", "pdfa", "signed", "xfa", "qpdf"));

}  // namespace
