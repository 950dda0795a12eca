// The font library beside pdffonts: reading every font of the corpus's files
// that have fonts, each file read from disk on both sides (pdffonts's
// start-up subtracted); encoding 3,000 distinct characters through a
// ToUnicode at its budget of 524,288 ranges; the Inter face embedded whole in
// 100 new documents.
#include "bench_support.hpp"

#include "base/file_bytes.hpp"
#include "fonts/font_embedding.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/script_runs.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/save_options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace varnosta;
using bench::Clock;
using bench::seconds_since;

// Handed to run_program for each pdffonts run over the corpus.
constexpr unsigned time_limit = 120;

// Reads every font dictionary of the file; the number read.
std::size_t read_fonts(const pdf::CosDocument& document) {
  std::size_t count = 0;
  // One budget is made per document and passed to the reading of each of its fonts, so it is not
  // renewed between fonts.
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  for (const std::uint32_t number : pdf::list_object_numbers(document)) {
    const pdf::SharedObject object =
        pdf::get_object(document, number, pdf::object_generation(document, number));
    const pdf::CosDictionary* dict = object->as_dictionary();
    // Only numbered objects are looked at, so a font written directly inside a resource dictionary
    // is not counted. A composite font can count twice, because its descendant font also carries
    // /Type /Font.
    if (dict == nullptr || !dict->get("Type") || !dict->get("Type")->is_name("Font")) continue;
    const fonts::PdfFont font = fonts::read_pdf_font(document, *dict, budget);
    // The count depends on the font that was read; a name of 1,000,000 bytes or more leaves it
    // uncounted.
    count += font.name.size() < 1000000 ? 1 : 0;
  }
  return count;
}

// Returns null when the read fails, with 4 GiB as the limit passed to it. The buffer is shared
// because open_document takes a shared pointer to the bytes.
std::shared_ptr<const pdf::ByteBuffer> read_pdf(const std::string& path) {
  auto bytes = base::read_file_bytes(path, std::uint64_t{1} << 32);
  if (!bytes) return nullptr;
  return std::make_shared<const pdf::ByteBuffer>(std::move(*bytes));
}

// Every corpus file with fonts, read from disk, opened and its font
// dictionaries read; pdffonts run on each, its start-up taken out.
void corpus_fonts(const std::string& corpus) {
  // An untimed first pass keeps the files that open without credentials and have at least one
  // counted font. Both timed loops then go over this same list, so neither side is charged for
  // files without fonts.
  std::vector<std::string> files;
  for (const bench::SizedFile& file : bench::pdf_files_by_size(corpus)) {
    const auto bytes = read_pdf(file.path);
    if (!bytes) continue;
    auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
    if (document && read_fonts(*document) > 0) files.push_back(file.path);
  }
  std::size_t fonts_read = 0;
  // The timed span holds the disk read, the opening, the font reading and the release of each
  // document at the end of its round.
  const auto start = Clock::now();
  for (const std::string& path : files) {
    const auto bytes = read_pdf(path);
    if (!bytes) continue;
    auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
    if (document) fonts_read += read_fonts(*document);
  }
  const double ours = seconds_since(start);
  const auto peer_start = Clock::now();
  std::size_t peer_failures = 0;
  for (const std::string& path : files) {
    // A failed run is counted, and its time stays in the total.
    if (bench::run_program({"pdffonts", path}, time_limit).exit_status != 0) ++peer_failures;
  }
  const double peer_total = seconds_since(peer_start);
  const double startup = bench::start_cost({"pdffonts", "-v"}, 20);
  // The start-up is taken off once per file: 100 files at 0.005 s take 0.5 s off the total. A
  // measured start-up larger than the real one could push the result below zero, so it stops at 0,
  // and the ratio is then printed as 0.
  const double peer = std::max(0.0, peer_total - startup * static_cast<double>(files.size()));
  fmt::print("corpus fonts: {} files with fonts, {} font dictionaries: ours {:.3f} s, pdffonts {:.3f} s "
             "({:.3f} s less a start-up of {:.4f} s a file; {} runs failed), ratio {:.2f}\n",
             files.size(), fonts_read, ours, peer, peer_total, startup, peer_failures,
             peer > 0 ? ours / peer : 0.0);
}

void encode_at_the_budget() {
  std::string cmap;
  // A range line is 29 bytes with its newline. The thirtieth byte leaves 100 spare bytes per block
  // of 100 lines, enough for the 28 bytes of its begin and end lines, so the string does not grow
  // while it is filled.
  cmap.reserve(524288 * 30);
  char line[64];
  for (std::uint32_t i = 0; i < 524288; i += 100) {
    // A CMap block may hold at most 100 ranges. 524,288 is 5,242 full blocks and a last one of 88.
    const std::uint32_t n = std::min<std::uint32_t>(100, 524288 - i);
    cmap += fmt::format("{} beginbfrange\n", n);
    // The last range, k = 524287, covers codes 0080FFF0 to 0080FFFF, and the highest target is
    // 0x9F3F, so the eight and four digits of the format suffice.
    for (std::uint32_t k = i; k < i + n; ++k) {
      // Ranges of 16 codes over the CJK block, repeating every 1,300 ranges.
      std::snprintf(line, sizeof line, "<%08X> <%08X> <%04X>\n", 0x10000 + k * 16, 0x1000F + k * 16,
                    0x4E00 + (k % 1300) * 16);
      cmap += line;
    }
    cmap += "endbfrange\n";
  }
  // Helvetica serves only as a filled-in start. It becomes a composite font with four-byte codes,
  // matching the eight hex digits above, and its own maps are emptied so that they do not mix with
  // those of the CMap.
  fonts::PdfFont font = fonts::default_helvetica_font();
  font.is_cid = true;
  font.code_length = 4;
  font.reverse_map.clear();
  font.unicode_map = {};
  fonts::read_tounicode_cmap(cmap, font.unicode_map);
  std::string text;
  // Steps of 5 give 3,000 distinct characters from 0x4E00 to 0x8893, all inside the targets of the
  // ranges above.
  for (char32_t c = 0x4E00; c < 0x4E00 + 3000 * 5; c += 5) {
    std::string one;
    if (c < 0x800) continue;
    // UTF-8 written by hand in its three-byte form, which fits 0x800 to 0xFFFF: 0x4E00 becomes E4
    // B8 80.
    one.push_back(static_cast<char>(0xE0 | (c >> 12)));
    one.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    one.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    text += one;
  }
  // Building and parsing the CMap stay outside the time; only the encoding is measured.
  const auto start = Clock::now();
  const auto encoded = fonts::encode_text_for_font(font, text);
  fmt::print("encode_text_for_font: {} ranges, 3000 characters: {:.3f} s ({})\n",
             font.unicode_map.ranges.size(), seconds_since(start), encoded ? "encoded" : "not encoded");
}

void embed_inter() {
  // The face is fetched before the clock starts. Each round then begins with a new document and
  // empty resources, so the font is embedded afresh 100 times.
  const auto face = fonts::builtin_inter_faces(false).front();
  const auto start = Clock::now();
  std::size_t bytes = 0;
  for (int i = 0; i < 100; ++i) {
    pdf::CosDocument document = pdf::new_document();
    pdf::CosDictionary resources;
    auto name = fonts::check_and_embed_font(document, resources, face.data, "Inter");
    if (!name) {
      fmt::print("embedding failed: {}\n", name.error());
      return;
    }
    // The font reachable from the catalog, so that the save writes it.
    pdf::CosDictionary holder;
    pdf::dict_set(holder, "Font", pdf::CosObject::dictionary(std::move(resources)));
    document.set_trailer_entry("VNFonts", pdf::CosObject::dictionary(std::move(holder)));
    auto saved = pdf::save_document(document, pdf::SaveOptions{});
    if (!saved) {
      fmt::print("saving failed: {}\n", saved.error().text());
      return;
    }
    // Summed over the rounds, so that the printed size is the average of the 100 saved files.
    bytes += saved->size();
  }
  fmt::print("Inter embedded in 100 documents and saved: {:.3f} s, {:.0f} KiB each\n",
             seconds_since(start), bytes / 100.0 / 1024);
}

}  // namespace

// Each part prints its own result or failure, and the exit status is 0 either way.
int main(int argc, char** argv) {
  corpus_fonts(bench::corpus_folder(argc, argv));
  encode_at_the_budget();
  embed_inter();
  return 0;
}
