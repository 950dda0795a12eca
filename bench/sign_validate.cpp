// validate_signatures over signed files (the signed corpus, and the
// validation fixtures when their folder is given) beside `pdfsig -nocert`,
// its start-up subtracted; then 20 commits to a signed 50 MB file, each an
// incremental update validated with the document's cache as the engine does.
// Usage: bench-sign-validate [FIXTURE_DIR]
#include "bench_support.hpp"

#include "pdf/open_document.hpp"
#include "sign/validate_signatures.hpp"

#include <fmt/format.h>
#include <sign_testing/cms_signing.hpp>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace varnosta;

constexpr int rounds = 5;

// A file that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Seconds per validation of the file with a fresh cache, the mean of the
// rounds, the file opened once.
double validation_seconds(const std::string& text) {
  auto bytes = std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::with_password(""));
  // A negative result tells main that the file did not open.
  if (!document) return -1;
  // Opening stays outside the clock, while the pdfsig time in main includes its own reading of the
  // file.
  const auto start = bench::Clock::now();
  for (int i = 0; i < rounds; ++i) {
    // Made inside the loop so that no round finds what an earlier one stored. The commits in main
    // share one cache instead, since its effect is what they measure.
    sign::ValidationCache cache;
    const auto reports = sign::validate_signatures(*document, *bytes, {}, cache);
    if (reports.empty()) std::fputs("", stdout);
  }
  return bench::seconds_since(start) / rounds;
}

// A signed file of about 50 MB: one page whose content stream is large, a
// signature field, and a detached CMS signature made with a throwaway key.
std::string big_signed_file() {
  std::string content;
  content.reserve(50 << 20);
  // Stops at the first line that brings the content to 52,428,800 bytes or more.
  for (int i = 0; content.size() < (50u << 20); ++i) content += fmt::format("{} {} m {} {} l S\n", i % 600, i % 800, (i * 7) % 600, (i * 3) % 800);
  // Room for a DER signature of up to 8,192 bytes, at two hex digits each: 16,384 digits. A longer
  // one would run over the closing bracket.
  const std::size_t placeholder = 8192;
  // Exactly as wide as the range written over it below, ten digits a number, so that the
  // replacement moves no later byte and the file's offsets stay right.
  const std::string range = "[0 0000000000 0000000000 0000000000]";
  std::string text = bench::pdf_file({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 5 0 R /Rect [0 0 0 0] /P 3 0 R >>",
      "<< /Type /Sig /SubFilter /adbe.pkcs7.detached /ByteRange " + range + " /Contents <" +
          std::string(2 * placeholder, '0') + "> >>",
      bench::pdf_stream("", content),
  });
  // The search text has 11 characters, so adding 10 lands on the opening bracket itself. The
  // page's /Contents does not match, as a reference follows it.
  const std::size_t b = text.find("/Contents <") + 10;
  // Just past the closing bracket: the two brackets and 16,384 digits between b and c are the
  // bytes left unsigned.
  const std::size_t c = b + 2 + 2 * placeholder;
  text.replace(text.find(range), range.size(),
               fmt::format("[0 {:010} {:010} {:010}]", b, c, text.size() - c));
  // Has to follow the replacement of the range, because the range is itself among the signed
  // bytes.
  const std::string signed_bytes = text.substr(0, b) + text.substr(c);

  const cms_testing::Key key = cms_testing::rsa_key(2048);
  const cms_testing::Certificate certificate = cms_testing::make_certificate(key.get(), "Bench Signer", 1);
  const auto der = cms_testing::cms_signed_by({{certificate.get(), key.get()}}, signed_bytes);
  std::string hex;
  for (const std::uint8_t byte : der.value_or(std::vector<std::uint8_t>{})) hex += fmt::format("{:02X}", byte);
  // Overwrites as many digits as it writes, so the length stays the same and the unused zeros
  // remain after the DER data.
  text.replace(b + 1, hex.size(), hex);
  return text;
}

// The file with one more incremental update: a Text annotation on the page.
std::string with_comment(const std::string& file, int index) {
  const std::size_t at = file.rfind("startxref");
  const std::uint64_t prev = std::stoull(file.substr(at + 10));
  // The newest trailer's /Size is the number the note takes: 7 for the first commit, as the base
  // has six objects, then 8.
  const int size = std::stoi(file.substr(file.rfind("/Size ") + 6));
  // The update goes after an untouched copy, so the signed bytes keep their places and their
  // digest.
  std::string out = file;
  const std::uint64_t annot = out.size();
  out += fmt::format("{} 0 obj\n<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (note {}) >>\nendobj\n",
                     size, index);
  std::string annots = "[4 0 R";
  // Relies on each earlier update having added one object, numbered from 7. In the second commit
  // size is 8, which gives [4 0 R 7 0 R 8 0 R]; without the 7 the first comment would leave the
  // page.
  for (int n = 7; n <= size; ++n) annots += fmt::format(" {} 0 R", n);
  annots += "]";
  const std::uint64_t page = out.size();
  out += "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Annots " + annots +
         " >>\nendobj\n";
  const std::uint64_t xref = out.size();
  // The subsections go by object number, so the page's offset comes first although the note was
  // written before it.
  out += fmt::format("xref\n3 1\n{:010} 00000 n \n{} 1\n{:010} 00000 n \n", page, size, annot);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R /Prev {} >>\nstartxref\n{}\n%%EOF\n", size + 1, prev, xref);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  // The count of 1 hides this program's own argument, a fixture folder, which would otherwise be
  // taken for the corpus folder.
  for (const bench::SizedFile& f : bench::pdf_files_by_size(bench::corpus_folder(1, argv) + "/signed")) {
    files.push_back(f.path);
  }
  if (argc > 1) {
    for (const bench::SizedFile& f : bench::pdf_files_by_size(argv[1])) files.push_back(f.path);
  }
  const double pdfsig_start = bench::start_cost({"pdfsig", "-v"}, 5);
  double ours_total = 0;
  double theirs_total = 0;
  fmt::print("{:<60} {:>10} {:>12}\n", "file", "ours ms", "pdfsig ms");
  for (const std::string& path : files) {
    const double ours = validation_seconds(read_file(path));
    // Left out of both totals, so that the ratio compares the same files.
    if (ours < 0) continue;
    double theirs = 0;
    for (int i = 0; i < rounds; ++i) theirs += bench::time_run({"pdfsig", "-nocert", path}, pdfsig_start).seconds;
    theirs /= rounds;
    ours_total += ours;
    theirs_total += theirs;
    fmt::print("{:<60} {:>10.2f} {:>12.2f}\n", fs::path(path).filename().string(), ours * 1e3, theirs * 1e3);
  }
  fmt::print("all {} files: ours {:.1f} ms, pdfsig -nocert {:.1f} ms (start-up {:.1f} ms subtracted), ratio {:.2f}\n",
             files.size(), ours_total * 1e3, theirs_total * 1e3, pdfsig_start * 1e3,
             theirs_total > 0 ? ours_total / theirs_total : 0.0);

  // 20 commits to a signed 50 MB file: each adds a comment as an update and
  // validates the result with the document's cache, as a commit does.
  std::string file = big_signed_file();
  // Lives across the commits: the first one fills it, and the later ones can reuse the work on
  // signed bytes that do not change.
  sign::ValidationCache cache;
  double first = 0;
  // The sum over commits 1 to 19, hence the division by 19 when it is printed.
  double rest = 0;
  for (int commit = 0; commit < 20; ++commit) {
    // Each commit builds on the last, so the final file carries 20 updates chained by /Prev.
    file = with_comment(file, commit);
    auto bytes = std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end());
    auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
    if (!document) return 1;
    // Building, copying and opening the file are not counted, just the validation.
    const auto start = bench::Clock::now();
    const auto reports = sign::validate_signatures(*document, *bytes, {}, cache);
    const double seconds = bench::seconds_since(start);
    // The times mean something only if the one signature is found and the added comments count as
    // permitted changes, so anything else ends the run.
    if (reports.size() != 1 || reports[0].changes.verdict != sign::ChangeVerdict::Permitted) {
      fmt::print(stderr, "commit {}: unexpected report\n", commit);
      return 1;
    }
    (commit == 0 ? first : rest) += seconds;
  }
  double pdfsig_big = 0;
  {
    const std::string path = fs::temp_directory_path() / fmt::format("bench-sign-validate-{}.pdf", getpid());
    // The unnamed stream closes at the end of this statement, so pdfsig finds the whole file.
    std::ofstream(path, std::ios::binary) << file;
    pdfsig_big = bench::time_run({"pdfsig", "-nocert", path}, pdfsig_start).seconds;
    fs::remove(path);
  }
  fmt::print("signed {:.1f} MB file, 20 commits: first validation {:.1f} ms, the next 19 {:.1f} ms each "
             "(cached revision and digest); pdfsig -nocert of the last file {:.1f} ms; ratio of a cached commit "
             "{:.2f}\n",
             static_cast<double>(file.size()) / (1 << 20), first * 1e3, rest / 19 * 1e3, pdfsig_big * 1e3,
             pdfsig_big > 0 ? rest / 19 / pdfsig_big : 0.0);
  return 0;
}
