// Colour conversion and page object extraction over every clean file of the
// corpus, and colour conversion at 20,000 pages.
//
// Conversion: all pages to grey with images and annotations; no crash,
// qpdf --check no worse, the same pdftotext text, and pdftoppm -gray renders
// of at least 95% of the pages within 35 dB of the original, every other
// page named with a reason its colours may render otherwise.
// TOLVANESK_COLOUR_SWEEP_EVERY=N converts every Nth file only, starting at
// the Kth of TOLVANESK_COLOUR_SWEEP_START=K (0 by default), so that N runs
// cover the corpus between them.
// Extraction: on pages without annotations, the image objects equal
// pdfimages -list's on at least 99% of the pages, and the words agree with
// pdftotext -raw at 0.95 on at least 95% of the pages where pdftotext -raw
// and mutool draw -F txt agree with each other.
#include "base_testing/corpus.hpp"
#include "base_testing/cpu_time.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "content/content_operation.hpp"
#include "content/pages.hpp"
#include "edit/content_core.hpp"
#include "edit/convert_colours.hpp"
#include "edit/page_content.hpp"
#include "pdf/full_save.hpp"
#include "pdf_testing/small_pdf.hpp"
#include "../extraction_agreement.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numeric>
#include <set>

namespace varnosta::edit_text {
namespace {

using base_testing::run_command;
using base_testing::shell_quote;

// Exercises colour conversion and extraction in three tests. The grey sweep opens a file, keeps a
// copy, converts the document in place, saves it to a temporary directory and draws both states;
// read_pgm and psnr judge the page pairs, and page_reasons looks at the copy and the converted
// document together when a pair is too far apart. The extraction sweep adds up what
// compare_extraction reports for each file. The timing test needs no corpus, as many_pages builds
// its input. The cap here limits the pages rendered or extracted per file, not the pages
// converted.
constexpr std::uint64_t page_cap = 30;

std::vector<base_testing::CorpusFile> clean_files() {
  std::vector<base_testing::CorpusFile> out;
  for (const auto& f : base_testing::corpus_files()) {
    // The page count may be absent, so it is tested before it is read.
    if (f.plain() && f.is_pdf() && f.pages && *f.pages > 0) out.push_back(f);
  }
  return out;
}

// False stands for a refused save as well as for a path that can't be opened: writing to a failed
// stream leaves it failed, and the last line reports that.
bool save(const pdf::CosDocument& document, const std::filesystem::path& path) {
  auto saved = pdf::save_document(document, pdf::SaveOptions{});
  if (!saved) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  return static_cast<bool>(out);
}

// Why a page's colours may render otherwise once grey: the spaces it (or a
// form it draws) uses, and what the conversion leaves alone.
std::set<std::string> page_reasons(const pdf::CosDocument& original, const pdf::CosDocument& converted,
                                   std::uint64_t index) {
  std::set<std::string> reasons;
  std::set<pdf::CosObjectId> seen;
  // A lambda can't name itself, so it is handed in as self to recurse into forms. Page resources
  // are depth 0.
  const auto visit_spaces = [&](const pdf::CosDictionary& resources, const pdf::CosDocument& document, auto& self,
                                int depth) -> void {
    pdf::SharedObject h1, h2, h3, h4;
    if (const pdf::CosDictionary* spaces = pdf::resolve_to_dictionary(document, resources.get("ColorSpace"), h1)) {
      for (const auto& entry : spaces->entries()) {
        const pdf::SharedObject v = pdf::resolve_object(document, entry.value);
        const pdf::CosArray* a = v ? v->as_array() : nullptr;
        // Only spaces written as arrays have a family here: [/ICCBased 5 0 R] gives ICCBased,
        // while a plain /DeviceRGB is passed over. The empty test must come before the first
        // element is read.
        const pdf::CosName* family = a && !a->empty() ? (*a)[0].as_name() : nullptr;
        if (family == nullptr) continue;
        if (family->bytes == "ICCBased" || family->bytes == "Lab") reasons.insert("ICC or Lab colours");
        if (family->bytes == "Separation" || family->bytes == "DeviceN" || family->bytes == "Indexed" ||
            family->bytes.starts_with("Cal")) {
          reasons.insert("special colour spaces");
        }
      }
    }
    // Being listed in the resources is enough; whether the page draws the pattern or shading is
    // not looked at.
    if (pdf::resolve_to_dictionary(document, resources.get("Pattern"), h2) != nullptr ||
        pdf::resolve_to_dictionary(document, resources.get("Shading"), h3) != nullptr) {
      reasons.insert("patterns or shadings, left as they are");
    }
    const pdf::CosDictionary* xobjects = pdf::resolve_to_dictionary(document, resources.get("XObject"), h4);
    // Forms are followed five levels below the page: at depth 5 the colour spaces above have still
    // been noted, but the XObjects are no longer opened.
    if (xobjects == nullptr || depth > 4) return;
    for (const auto& entry : xobjects->entries()) {
      const pdf::CosObjectId* id = entry.value.as_reference();
      // An object already in seen is skipped, which also ends the recursion for forms that list
      // each other or themselves.
      if (id == nullptr || !seen.insert(*id).second) continue;
      const pdf::SharedObject x = pdf::get_object(document, id->number, id->generation);
      const pdf::CosStream* s = x ? x->as_stream() : nullptr;
      if (s == nullptr) continue;
      const auto subtype = pdf::dict_get_name(s->dict, "Subtype");
      if (subtype == "Image") {
        const pdf::CosObject* mask = s->dict.get("ImageMask");
        // A missing ImageMask, or one that is not a boolean, counts as false. A stencil mask has
        // no colour space of its own and is painted in the current colour, so it must not be
        // reported as an unconverted image.
        const bool stencil = mask && mask->as_boolean() && *mask->as_boolean();
        if (!stencil && pdf::dict_get_name(s->dict, "ColorSpace") != "DeviceGray") reasons.insert("unconverted images");
        if (s->dict.get("SMask") != nullptr) reasons.insert("soft masks");
      } else if (subtype == "Form") {
        pdf::SharedObject rh;
        if (const pdf::CosDictionary* r = pdf::resolve_to_dictionary(document, s->dict.get("Resources"), rh)) {
          self(*r, document, self, depth + 1);
        }
        if (s->dict.get("Group") != nullptr) reasons.insert("transparency groups");
      }
    }
  };
  for (const pdf::CosDocument* document : {&original, &converted}) {
    // The two documents share object numbers, so without this the second pass would skip what the
    // first one visited.
    seen.clear();
    auto page = edit::page_for_edit(*document, index);
    if (!page) continue;
    pdf::SharedObject holder;
    if (const pdf::CosDictionary* r = pdf::resolve_to_dictionary(*document, page->dictionary.get("Resources"), holder)) {
      visit_spaces(*r, *document, visit_spaces, 0);
    }
    // The operators below are read from the original alone, since the conversion may have
    // rewritten them in the other document. The resources above are looked at in both.
    if (document != &original) continue;
    if (page->dictionary.get("Group") != nullptr) reasons.insert("transparency groups");
    auto parts = edit::read_page_content(*document, page->dictionary);
    if (!parts) continue;
    for (const edit::ContentPart& part : *parts) {
      if (part.state != edit::ContentPartState::Intact) reasons.insert("damaged content, left as it is");
      for (const content::ContentOperation& op : content::parse_content(part.data, {}).operations) {
        if (op.op == "k" || op.op == "K") reasons.insert("CMYK colours, which Poppler draws by its own model");
        if (op.op == "BI" || op.op == "sh") reasons.insert("inline images or shadings, left as they are");
        // These operators take as many operands as the current space asks for, and that space is
        // not tracked here: 0 0 0 1 scn is taken for CMYK, 1 0 0 scn is not.
        if ((op.op == "sc" || op.op == "SC" || op.op == "scn" || op.op == "SCN") && op.operands.size() == 4) {
          reasons.insert("CMYK colours, which Poppler draws by its own model");
        }
      }
    }
  }
  return reasons;
}

// A binary PGM (P5) of maxval 255, as pdftoppm -gray writes it; its
// samples, or nothing.
struct Gray {
  int width = 0, height = 0;
  // One byte a sample, row by row from the top, width times height of them.
  std::vector<std::uint8_t> samples;
};
std::optional<Gray> read_pgm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  Gray g;
  in >> magic >> g.width >> g.height >> max;
  if (!in || magic != "P5" || max != 255 || g.width <= 0 || g.height <= 0) return std::nullopt;
  // Exactly one whitespace byte parts the header from the samples. Left unread it would shift the
  // whole picture by one sample; skipping more could swallow samples whose values happen to be
  // whitespace.
  in.get();
  // The cast comes first so that the product is worked out in std::size_t and not in int.
  g.samples.resize(static_cast<std::size_t>(g.width) * g.height);
  in.read(reinterpret_cast<char*>(g.samples.data()), static_cast<std::streamsize>(g.samples.size()));
  // A file cut short before the last sample gives nothing, not a picture padded with zeros.
  if (!in) return std::nullopt;
  return g;
}

// In dB; 0 for pictures of different sizes, 99 for equal ones.
double psnr(const Gray& a, const Gray& b) {
  // 0 lies below the sweep's limit of 35, so a page whose size changed is never counted as close.
  if (a.width != b.width || a.height != b.height) return 0;
  double sum = 0;
  for (std::size_t k = 0; k < a.samples.size(); ++k) {
    const double d = static_cast<double>(a.samples[k]) - b.samples[k];
    sum += d * d;
  }
  // Equal pictures would otherwise divide by zero below.
  if (sum == 0) return 99;
  // The mean squared difference set against the full range of 255. Pictures that differ by 4 in
  // every sample have a mean of 16 and come to about 36.1 dB, which passes at 35; a difference of
  // 5 gives 25 and about 34.1 dB, which doesn't.
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.samples.size()) / sum);
}

// Draws the first pages into the stem's directory, which must exist, and gives back the files
// found there. The command's status is not looked at: a failed run shows as a shorter list.
std::vector<std::filesystem::path> renders(const std::filesystem::path& pdf, std::uint64_t pages,
                                           const std::filesystem::path& stem) {
  run_command(fmt::format("pdftoppm -q -gray -r 50 -l {} {} {}", pages, shell_quote(pdf.string()),
                          shell_quote(stem.string())),
              600);
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(stem.parent_path())) {
    const std::string name = entry.path().filename().string();
    // The stem with its hyphen keeps the two sets in one directory apart: before-07.pgm belongs to
    // "before", after-07.pgm does not.
    if (name.starts_with(stem.filename().string() + "-") && name.ends_with(".pgm")) out.push_back(entry.path());
  }
  // pdftoppm pads the numbers to one width, so the names sort by page.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(HeavyColours, EveryCleanFileToGray) {
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* p : {"pdftoppm", "pdftotext", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(p);
  if (::testing::Test::IsSkipped()) return;
  std::uint64_t pages = 0, close = 0;
  std::map<std::string, std::uint64_t> reason_counts;
  std::vector<std::string> unexplained;
  const auto setting = [](const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    // Unset, unreadable, zero and negative values all give the fallback, so every is at least 1
    // and can be used as a divisor.
    return text != nullptr && std::atoi(text) > 0 ? static_cast<std::size_t>(std::atoi(text)) : fallback;
  };
  const std::size_t every = setting("TOLVANESK_COLOUR_SWEEP_EVERY", 1);
  // A start beyond the step wraps round: every 4 with start 6 becomes 2, which takes files 2, 6,
  // 10 and so on, counted from 0.
  const std::size_t start = setting("TOLVANESK_COLOUR_SWEEP_START", 0) % every;
  std::size_t seen = 0;
  for (const base_testing::CorpusFile& file : clean_files()) {
    // The count goes up before a file is opened, so files that can't be opened still hold their
    // place and the runs' shares don't overlap.
    if (seen++ % every != start) continue;
    const auto path = base_testing::corpus_path(file);
    auto document = open_path(path);
    if (!document) continue;
    // Must be taken before the conversion, which changes document itself; page_reasons needs both
    // states.
    const pdf::CosDocument original = *document;
    const std::uint64_t count = std::min<std::uint64_t>(content::list_page_ids(*document).size(), page_cap);
    // Every page is converted, though at most page_cap are drawn: a file of 100 pages is converted
    // whole and compared on its first 30.
    std::vector<std::uint64_t> all(content::list_page_ids(*document).size());
    std::iota(all.begin(), all.end(), std::uint64_t{0});
    edit::ColourConversionOptions options;
    options.convert_images = true;
    options.convert_annotations = true;
    auto counts = edit::convert_page_colours(*document, all, options);
    ASSERT_TRUE(counts) << file.path << ": " << counts.error().text();
    // A file in which nothing was rewritten adds no pages, so untouched files can't raise the
    // share of close ones.
    if (counts->operators_rewritten == 0 && counts->images_converted == 0) continue;
    base_testing::TempDir dir("colours-heavy");
    const auto out = dir / "gray.pdf";
    ASSERT_TRUE(save(*document, out)) << file.path;
    // Only status 0 passes; qpdf's 3, for warnings, fails the file too.
    EXPECT_EQ(run_command("qpdf --check " + shell_quote(out.string()) + " >/dev/null 2>&1", 300).status, 0)
        << file.path;
    const auto text = [&](const std::filesystem::path& p) {
      return run_command("pdftotext -q " + shell_quote(p.string()) + " -", 300, base_testing::ErrorOutput::discarded)
          .output;
    };
    EXPECT_EQ(text(path), text(out)) << file.path;
    const auto before = renders(path, count, dir / "before");
    const auto after = renders(out, count, dir / "after");
    // The renders are paired by position, so lists of different lengths could set different pages
    // side by side.
    if (before.size() != after.size()) {
      ADD_FAILURE() << file.path << ": " << before.size() << " pages drawn before, " << after.size() << " after";
      continue;
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
      const auto a = read_pgm(before[i]);
      const auto b = read_pgm(after[i]);
      if (!a || !b) continue;
      ++pages;
      if (psnr(*a, *b) >= 35) {
        ++close;
        continue;
      }
      const std::set<std::string> reasons = page_reasons(original, *document, i);
      // A page counts once under each of its reasons, so these numbers can add up to more than the
      // pages that missed the limit.
      for (const std::string& r : reasons) ++reason_counts[r];
      if (reasons.empty()) unexplained.push_back(fmt::format("{} page {}", file.path, i + 1));
    }
  }
  // With no pages at all the share below would read 0 >= 0 and pass.
  ASSERT_GT(pages, 0u);
  std::string listing;
  for (const auto& [reason, n] : reason_counts) listing += fmt::format("\n  {}: {}", reason, n);
  EXPECT_GE(static_cast<double>(close), 0.95 * static_cast<double>(pages))
      << close << " of " << pages << " pages within 35 dB; the others:" << listing;
  EXPECT_TRUE(unexplained.empty()) << "pages below 35 dB with no reason: " << testing::PrintToString(unexplained);
  std::cout << close << " of " << pages << " pages within 35 dB; the others:" << listing << "\n";
}

TEST(HeavyColours, ExtractionAgreesOnTheCorpus) {
  TOLVANESK_REQUIRE_CORPUS();
  for (const char* p : {"pdfimages", "pdftotext", "mutool"}) TOLVANESK_REQUIRE_PROGRAM(p);
  if (::testing::Test::IsSkipped()) return;
  std::uint64_t pages = 0, image_matches = 0, text_pages = 0, text_matches = 0;
  std::vector<std::string> image_misses, text_misses, errors;
  for (const base_testing::CorpusFile& file : clean_files()) {
    const ExtractionAgreement a = compare_extraction(base_testing::corpus_path(file), page_cap);
    if (!a.problem.empty()) continue;
    pages += a.pages;
    image_matches += a.image_matches;
    text_pages += a.text_pages;
    text_matches += a.text_matches;
    for (auto p : a.image_misses) image_misses.push_back(fmt::format("{} page {}", file.path, p));
    for (auto p : a.text_misses) text_misses.push_back(fmt::format("{} page {}", file.path, p));
    // Refused pages are printed at the end but don't fail the test by themselves.
    for (const auto& e : a.errors) errors.push_back(file.path + " " + e);
  }
  ASSERT_GT(pages, 0u);
  EXPECT_GE(static_cast<double>(image_matches), 0.99 * static_cast<double>(pages))
      << image_matches << " of " << pages << "; " << testing::PrintToString(image_misses);
  EXPECT_GE(static_cast<double>(text_matches), 0.95 * static_cast<double>(text_pages))
      << text_matches << " of " << text_pages << "; " << testing::PrintToString(text_misses);
  std::cout << "images agree on " << image_matches << " of " << pages << " pages, words on " << text_matches << " of "
            << text_pages << "; extraction refused " << errors.size() << " pages: " << testing::PrintToString(errors)
            << "\n";
}

// A file of `pages` pages, each with its own content stream of one RGB fill
// and one drawing of a shared form.
std::string many_pages(std::uint64_t pages) {
  // Object n is bodies[n - 1]. Object 2, the page tree, stays empty until the kids are known.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  bodies.push_back("<< /Subtype /Form /BBox [0 0 10 10] /Length 8 >>\nstream\n0.5 0 0 rg\nendstream");
  for (std::uint64_t i = 0; i < pages; ++i) {
    // The number the next body will get: with three bodies in place the first page is object 4 and
    // its content 5, the second page 6 and 7.
    const std::size_t page = bodies.size() + 1;
    kids += fmt::format("{} 0 R ", page);
    bodies.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents {} 0 R /Resources << /XObject << /Fm 3 0 R >> >> >>",
        page + 1));
    const std::string content = fmt::format("0.{} 0.4 0.6 rg 0 0 10 10 re f /Fm Do", i % 10);
    bodies.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  }
  bodies[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  return pdf_testing::make_pdf(bodies);
}

TEST(HeavyColours, TimeLinearInPages) {
  const auto seconds_per_page = [](std::uint64_t pages) {
    // The document is built and parsed before the clock starts, so only the conversion is timed.
    pdf::CosDocument document = pdf_testing::open_text(many_pages(pages));
    std::vector<std::uint64_t> all(pages);
    std::iota(all.begin(), all.end(), std::uint64_t{0});
    const double start = base_testing::thread_cpu_seconds();
    auto counts = edit::convert_page_colours(document, all, edit::ColourConversionOptions{});
    const double spent = base_testing::thread_cpu_seconds() - start;
    EXPECT_TRUE(counts);
    // ASSERT can't be used in a lambda that returns a value, so a refused conversion is kept from
    // being read here.
    if (counts) {
      // One rg in each page's stream and one in the form they share: 2,000 pages give 2,001.
      // Converting the form again for each page would show as a higher count.
      EXPECT_EQ(counts->operators_rewritten, pages + 1);
    }
    return spent / static_cast<double>(pages);
  };
  const double small = seconds_per_page(2000);
  const double large = seconds_per_page(20000);
  // Linear work costs the same per page at both sizes, while quadratic work would cost ten times
  // as much at the larger; 3 leaves room for noise.
  EXPECT_LT(large, 3 * small) << "per page: " << small << " s at 2,000 pages, " << large << " s at 20,000";
}

}  // namespace
}  // namespace varnosta::edit_text
