// The font library beside pdffonts: reading every font of the shared
// corpus's files that have fonts (pdffonts's start-up subtracted); encoding
// 3,000 distinct characters through a ToUnicode at its budget of 524,288
// ranges; the Inter face embedded whole in 100 new documents.
#include "fonts/font_embedding.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/script_runs.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/save_options.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace varnosta;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double run_seconds(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) == -1) return 0;
  return seconds_since(start);
}

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Reads every font dictionary of the file; the number read.
std::size_t read_fonts(const pdf::CosDocument& document) {
  std::size_t count = 0;
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  for (const std::uint32_t number : pdf::list_object_numbers(document)) {
    const pdf::SharedObject object =
        pdf::get_object(document, number, pdf::object_generation(document, number));
    const pdf::CosDictionary* dict = object->as_dictionary();
    if (dict == nullptr || !dict->get("Type") || !dict->get("Type")->is_name("Font")) continue;
    const fonts::PdfFont font = fonts::read_pdf_font(document, *dict, budget);
    count += font.name.size() < 1000000 ? 1 : 0;
  }
  return count;
}

void corpus_fonts() {
  const fs::path corpus = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / "pypdf";
  std::vector<std::pair<std::string, std::shared_ptr<const pdf::ByteBuffer>>> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".pdf") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    auto bytes = std::make_shared<const pdf::ByteBuffer>(std::istreambuf_iterator<char>(in),
                                                         std::istreambuf_iterator<char>());
    auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
    if (document && read_fonts(*document) > 0) files.emplace_back(entry.path().string(), bytes);
  }
  std::size_t fonts_read = 0;
  const auto start = Clock::now();
  for (const auto& [path, bytes] : files) {
    auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
    if (document) fonts_read += read_fonts(*document);
  }
  const double ours = seconds_since(start);
  const std::string tiny = files.empty() ? std::string() : files.front().first;
  double startup = 0;
  for (int i = 0; i < 10; ++i) startup += run_seconds("pdffonts " + quote(tiny) + " >/dev/null 2>&1") / 10;
  double peer = 0;
  for (const auto& [path, bytes] : files) {
    peer += std::max(0.0, run_seconds("pdffonts " + quote(path) + " >/dev/null 2>&1") - startup);
  }
  fmt::print("corpus fonts: {} files, {} fonts: ours {:.3f} s, pdffonts {:.3f} s (start-up {:.4f} s "
             "subtracted), ratio {:.2f}\n",
             files.size(), fonts_read, ours, peer, startup, peer > 0 ? ours / peer : 0.0);
}

void encode_at_the_budget() {
  std::string cmap;
  cmap.reserve(524288 * 30);
  char line[64];
  for (std::uint32_t i = 0; i < 524288; i += 100) {
    const std::uint32_t n = std::min<std::uint32_t>(100, 524288 - i);
    cmap += fmt::format("{} beginbfrange\n", n);
    for (std::uint32_t k = i; k < i + n; ++k) {
      // Ranges of 16 codes over the CJK block, repeating every 1,300 ranges.
      std::snprintf(line, sizeof line, "<%08X> <%08X> <%04X>\n", 0x10000 + k * 16, 0x1000F + k * 16,
                    0x4E00 + (k % 1300) * 16);
      cmap += line;
    }
    cmap += "endbfrange\n";
  }
  fonts::PdfFont font = fonts::default_helvetica_font();
  font.is_cid = true;
  font.code_length = 4;
  font.reverse_map.clear();
  font.unicode_map = {};
  fonts::read_tounicode_cmap(cmap, font.unicode_map);
  std::string text;
  for (char32_t c = 0x4E00; c < 0x4E00 + 3000 * 5; c += 5) {
    std::string one;
    if (c < 0x800) continue;
    one.push_back(static_cast<char>(0xE0 | (c >> 12)));
    one.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    one.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    text += one;
  }
  const auto start = Clock::now();
  const auto encoded = fonts::encode_text_for_font(font, text);
  fmt::print("encode_text_for_font: {} ranges, 3000 characters: {:.3f} s ({})\n",
             font.unicode_map.ranges.size(), seconds_since(start), encoded ? "encoded" : "not encoded");
}

void embed_inter() {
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
    bytes += saved->size();
  }
  fmt::print("Inter embedded in 100 documents and saved: {:.3f} s, {:.0f} KiB each\n",
             seconds_since(start), bytes / 100.0 / 1024);
}

}  // namespace

int main() {
  corpus_fonts();
  encode_at_the_budget();
  embed_inter();
  return 0;
}
