// The interpreter's fonts over the clean files of the corpus: listing every
// font as it loads (`tovrin-fonts list`) beside `pdffonts`, the codes of each
// first page mapped and measured (`tovrin-fonts show`) beside `mutool trace`,
// the text of each first page (`tovrin-fonts show --text`) beside
// `pdftotext -raw`, and a CID font whose W array holds 100,000 entries that
// each cover every CID.
// Both sides are programs; each side's start-up, measured on a one-page
// file without fonts, is taken off once per file.
#include "bench_support.hpp"
#include "peer_timing.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Keeps the manifest entries whose second tab-separated field is exactly "0", up to a limit, and
// times one program run per kept file. Each comparison runs the whole list through both sides,
// then subtracts the cost of a tiny generated PDF multiplied by the number of files. A second
// generated PDF carries the huge W array and is timed alone. The manifest's first line is dropped
// as a heading, and a limit of 0 gives an empty list.
std::vector<std::string> clean_files(const std::string& corpus, std::size_t limit) {
  std::vector<std::string> out;
  std::ifstream manifest(corpus + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);
  while (std::getline(manifest, line) && out.size() < limit) {
    std::istringstream fields(line);
    std::string path, check;
    std::getline(fields, path, '\t');
    std::getline(fields, check, '\t');
    if (check == "0") out.push_back(corpus + "/" + path);
  }
  return out;
}

// One timed round is a pass over the whole list, so best_of compares full passes and does not pick
// a best time for each file. That is why callers take the start-up off once per file.
double total(const std::vector<std::string>& files, const std::function<std::vector<std::string>(const std::string&)>& argv) {
  return peer_timing::best_of([&] {
    for (const auto& f : files) peer_timing::run_peer(argv(f), "/dev/null");
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus";
  const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/tovrin-fonts";
  // A machine without the peer programs ends with status 0, so a skipped bench does not count as a
  // failure.
  if (!peer_timing::have_programs("interpret-fonts", {"pdffonts", "pdftotext", "mutool"})) return 0;
  // The first argument limits the number of files (150 by default).
  const auto files = clean_files(corpus, argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 150);
  // A one-page file without fonts: each program's start-up and the opening
  // of a file, taken off once per file.
  const auto folder = peer_timing::make_temporary_folder("bench-interpret-fonts");
  if (!folder) return 1;
  const std::string tiny = (*folder / "empty.pdf").string();
  const std::string wide = (*folder / "wide.pdf").string();
  // Object numbers come from position: body[0] becomes object 1, which the trailer names as /Root.
  // The catalog must therefore come first, and every "N 0 R" in the strings depends on the order
  // of the list.
  const auto write_pdf = [](const std::string& path, const std::vector<std::string>& body) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < body.size(); ++i) {
      // The offset is taken before the object is appended, since the xref table must point at its
      // first byte. The first object starts at 9, the length of the header line.
      offsets.push_back(pdf.size());
      pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, body[i]);
    }
    const std::size_t xref = pdf.size();
    // The count includes the free entry for object 0, so the three objects of the tiny file give
    // "0 4".
    pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", body.size() + 1);
    // Each entry must be exactly 20 bytes, which is why a space stands before the newline. Offset
    // 9 becomes "0000000009 00000 n ".
    for (const std::size_t o : offsets) pdf += fmt::format("{:010} 00000 n \n", o);
    pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", body.size() + 1, xref);
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // program opens it.
    std::ofstream(path, std::ios::binary) << pdf;
  };
  write_pdf(tiny, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"});
  {
    std::string w;
    // Each triple gives width 500 to CIDs 0 to 65535. At 12 characters a triple, the array is
    // 1,200,000 bytes long.
    for (int i = 0; i < 100000; ++i) w += "0 65535 500 ";
    // Under Identity-H the two bytes 0041 are CID 65, which lies in every one of the ranges.
    const std::string content = "BT /F1 12 Tf 10 10 Td <0041> Tj ET";
    write_pdf(wide, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Font << /F1 5 0 R >> >> "
                     "/Contents 4 0 R >>",
                     fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content),
                     "<< /Type /Font /Subtype /Type0 /BaseFont /Wide /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
                     "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Wide /CIDSystemInfo << /Registry (Adobe) "
                     "/Ordering (Identity) /Supplement 0 >> /W [" + w + "] >>"});
  }
  const auto per_file = [&](const std::vector<std::string>& command) {
    return peer_timing::best_of([&] { peer_timing::run_peer(command, "/dev/null"); });
  };
  // Scales the start-up cost: with 150 files and a start-up of 0.004 s, 0.6 s comes off the total.
  const double n = static_cast<double>(files.size());

  const double ours_list = total(files, [&](const std::string& f) { return std::vector<std::string>{tool, "list", f}; }) -
                           n * per_file({tool, "list", tiny});
  const double peer_list = total(files, [&](const std::string& f) { return std::vector<std::string>{"pdffonts", f}; }) -
                           n * per_file({"pdffonts", tiny});
  // The subtraction can leave a peer time of zero or less, so the divisor is held at 1e-9 or more.
  fmt::print("fonts list: {} files, ours {:.3f} s, pdffonts {:.3f} s, ratio {:.2f}\n", files.size(), ours_list,
             peer_list, ours_list / std::max(peer_list, 1e-9));

  const double ours_codes =
      total(files, [&](const std::string& f) { return std::vector<std::string>{tool, "show", f, "1"}; }) -
      n * per_file({tool, "show", tiny, "1"});
  const double peer_codes =
      total(files, [&](const std::string& f) { return std::vector<std::string>{"mutool", "trace", f, "1"}; }) -
      n * per_file({"mutool", "trace", tiny, "1"});
  fmt::print("first-page codes: {} files, ours {:.3f} s, mutool trace {:.3f} s, ratio {:.2f}\n", files.size(),
             ours_codes, peer_codes, ours_codes / std::max(peer_codes, 1e-9));

  // A single file is timed here, so the start-up comes off once and not n times.
  const double ours_wide = per_file({tool, "show", wide, "1"}) - per_file({tool, "show", tiny, "1"});
  const double peer_wide = per_file({"mutool", "trace", wide, "1"}) - per_file({"mutool", "trace", tiny, "1"});
  fmt::print("W of 100,000 full ranges: ours {:.3f} s, mutool trace {:.3f} s, ratio {:.2f}\n", ours_wide, peer_wide,
             ours_wide / std::max(peer_wide, 1e-9));

  const double ours_text =
      total(files, [&](const std::string& f) { return std::vector<std::string>{tool, "show", f, "1", "--text"}; }) -
      n * per_file({tool, "show", tiny, "1", "--text"});
  // "-l 1" stops after the first page, and the final "-" sends the text to standard output instead
  // of a file beside the PDF.
  const double peer_text =
      total(files, [&](const std::string& f) {
        return std::vector<std::string>{"pdftotext", "-raw", "-l", "1", f, "-"};
      }) - n * per_file({"pdftotext", "-raw", "-l", "1", tiny, "-"});
  fmt::print("first-page text: {} files, ours {:.3f} s, pdftotext -raw {:.3f} s, ratio {:.2f}\n", files.size(),
             ours_text, peer_text, ours_text / std::max(peer_text, 1e-9));
  std::filesystem::remove_all(*folder);
  return 0;
}
