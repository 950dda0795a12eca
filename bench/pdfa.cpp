// The PDF/A check and conversion of 50 corpus files beside Ghostscript's
// PDF/A-2b conversion and `qpdf --check`. Ours runs in this process: the
// check opens the file and checks it at PDF/A-2b; the conversion opens it
// in an engine session, runs "Save as PDF/A-2b" and writes the committed
// bytes (a refusal counts as a run). The peers run as programs, the cost of
// starting each taken out:
//   gs -q -dNOSAFER -dPDFA=2 -dPDFACompatibilityPolicy=1
//      -sColorConversionStrategy=RGB -sDEVICE=pdfwrite -o OUT PDFA_def.ps IN
//   qpdf --check IN
#include "bench_support.hpp"

#include "base/file_bytes.hpp"
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"
#include "pdf/open_document.hpp"
#include "preflight/document_checks.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace engine = varnosta::engine;
namespace pdf = varnosta::pdf;
namespace preflight = varnosta::preflight;

constexpr std::size_t file_count = 50;
constexpr unsigned time_limit = 300;

// The first 50 clean, unencrypted PDF files of the manifest.
std::vector<std::string> corpus_sample(const std::string& corpus) {
  std::vector<std::string> out;
  std::ifstream in(corpus + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line) && out.size() < file_count) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() != 6 || f[1] != "0" || f[3] != "0" || !f[0].ends_with(".pdf") || f[0].starts_with("pdfa/")) continue;
    out.push_back(corpus + "/" + f[0]);
  }
  return out;
}

std::shared_ptr<const pdf::ByteBuffer> read(const std::string& path) {
  auto bytes = base::read_file_bytes(path, std::uint64_t{1} << 32);
  if (!bytes) return nullptr;
  return std::make_shared<const pdf::ByteBuffer>(std::move(*bytes));
}

std::size_t check(const std::shared_ptr<const pdf::ByteBuffer>& bytes) {
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!document) return 0;
  return preflight::check_pdfa_document(*document, preflight::PdfaLevel::Pdfa2b).size();
}

// True when the conversion was committed and written.
bool convert(const std::shared_ptr<const pdf::ByteBuffer>& bytes, const std::string& out) {
  engine::EngineSession session = engine::session_new();
  engine::set_scripts_off(session, true);
  auto id = engine::open_for_editing(session, "in.pdf", bytes);
  if (!id) return false;
  if (!engine::apply_batch_with_history(session, *id, engine::ConvertToPdfA{})) return false;
  const auto document = engine::find_document(session, *id);
  if (!document) return false;
  const auto& written = (*document)->committed_bytes;
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(written->data()), static_cast<std::streamsize>(written->size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = bench::corpus_folder(argc, argv);
  const std::vector<std::string> files = corpus_sample(corpus);
  if (files.size() < file_count) {
    fmt::print(stderr, "the corpus at {} has fewer than {} clean files\n", corpus, file_count);
    return 1;
  }
  const fs::path scratch = fs::temp_directory_path() / fmt::format("bench-pdfa-{}", ::getpid());
  fs::create_directories(scratch);
  // The definitions file names its profile by a path of ours.
  {
    std::ifstream def("/usr/share/ghostscript/10.00.0/lib/PDFA_def.ps");
    std::stringstream text;
    text << def.rdbuf();
    std::string s = text.str();
    const std::size_t at = s.find("(srgb.icc)");
    if (at == std::string::npos) {
      fmt::print(stderr, "PDFA_def.ps (libgs10-common) is missing or unexpected\n");
      return 1;
    }
    fs::copy_file("/usr/share/color/icc/ghostscript/srgb.icc", scratch / "srgb.icc");
    s.replace(at, 10, "(" + (scratch / "srgb.icc").string() + ")");
    std::ofstream(scratch / "PDFA_def.ps") << s;
  }
  // qpdf's start is most of its run on these files: measured over more
  // runs, so that the noise of a shared machine moves the figure less.
  const double gs_start = bench::start_cost({"gs", "--version"}, 10);
  const double qpdf_start = bench::start_cost({"qpdf", "--version"}, 50);

  double ours_check = 0, ours_convert = 0, gs_total = 0, qpdf_total = 0;
  std::size_t findings = 0, converted = 0, gs_failed = 0;
  for (const std::string& file : files) {
    const auto bytes = read(file);
    if (!bytes) continue;
    auto start = bench::Clock::now();
    findings += check(bytes);
    ours_check += bench::seconds_since(start);
    start = bench::Clock::now();
    converted += convert(bytes, (scratch / "ours.pdf").string()) ? 1 : 0;
    ours_convert += bench::seconds_since(start);
    const bench::Timed gs = bench::time_run(
        {"gs", "-q", "-dNOSAFER", "-dPDFA=2", "-dPDFACompatibilityPolicy=1", "-sColorConversionStrategy=RGB",
         "-sDEVICE=pdfwrite", "-o", (scratch / "gs.pdf").string(), (scratch / "PDFA_def.ps").string(), file},
        gs_start, time_limit);
    gs_total += gs.seconds;
    gs_failed += gs.status != 0 ? 1 : 0;
    qpdf_total += bench::time_run({"qpdf", "--check", file}, qpdf_start, time_limit).seconds;
  }
  fs::remove_all(scratch);
  fmt::print("PDF/A-2b over {} corpus files\n", files.size());
  fmt::print("  {:<44} {:8.3f} s ({} findings)\n", "check (open and check, in process)", ours_check, findings);
  fmt::print("  {:<44} {:8.3f} s\n", "qpdf --check (start taken out)", qpdf_total);
  if (qpdf_total > 0) fmt::print("  ratio check/qpdf: {:.2f}\n", ours_check / qpdf_total);
  fmt::print("  {:<44} {:8.3f} s ({} converted, {} refused)\n", "convert (engine session, in process)", ours_convert,
             converted, files.size() - converted);
  fmt::print("  {:<44} {:8.3f} s ({} failed)\n", "gs PDF/A-2b (start taken out)", gs_total, gs_failed);
  if (gs_total > 0) fmt::print("  ratio convert/gs: {:.2f}\n", ours_convert / gs_total);
  return 0;
}
