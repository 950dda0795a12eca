// The layout's small engines beside the tools a user would reach for:
// 100,000 dates written and read beside one GNU `date -f` run over them,
// 1,000 pictures probed beside one ImageMagick `identify` run; and, with no
// outside tool that lays XFA text out, break_text_into_lines over 1 MiB of
// prose and measure_item over a generated 10,000-field template, tracked
// across commits. Prints the times and the ratios.
#include "bench_support.hpp"
#include "xfa/data_dates.hpp"
#include "xfa/layout_measure.hpp"
#include "xfa/layout_text.hpp"
#include "xfa/load_template.hpp"
#include "xfa/picture_probe.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Runs four separate measurements in turn, sharing one scratch folder and one clock variable that
// is restarted before each. The dates and pictures are prepared on disk and in memory, so that our
// code and the outside tool work on the same input. The text and template parts have no peer and
// print only their own time. Input is built before the clock starts, and each result is printed
// with a count or size that shows whether the work was really done.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened yields an empty vector, not an error.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main() {
  using namespace varnosta::xfa;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("bench-xfa-layout-{}", ::getpid());
  std::filesystem::create_directories(dir);

  // Dates.
  std::vector<std::string> stored;
  std::string list;
  // Days stop at 28, so every date exists in every month, February included. The three cycles line
  // up again after 4,200 entries: i = 0 gives 1900-01-01 and i = 199 gives 2099-08-04.
  for (int i = 0; i < 100'000; ++i) {
    const int year = 1900 + i % 200;
    const int month = 1 + i % 12;
    const int day = 1 + i % 28;
    stored.push_back(fmt::format("{:04}-{:02}-{:02}", year, month, day));
    list += stored.back() + "\n";
  }
  write_text(dir / "dates", list);
  auto start = bench::Clock::now();
  std::size_t read_back = 0;
  for (const std::string& s : stored) {
    const std::string written = format_date_with_picture(s, "d mmmm yyyy");
    // Counts only the dates that come back exactly as stored, so a full round trip prints 100000.
    // The zero padding of the stored form matters for this comparison.
    read_back += parse_date_with_pattern(written, "d mmmm yyyy") == s ? 1 : 0;
  }
  const double ours = bench::seconds_since(start);
  const double date_start = bench::start_cost({"date", "--version"}, 5);
  // With -f one process handles the whole list, so no start-up is paid per date. It only writes
  // dates, while our time covers writing and reading back.
  const bench::Timed gnu = bench::time_run({"date", "-u", "-f", (dir / "dates").string(), "+%-d %B %Y"}, date_start);
  fmt::print("dates: 100,000 written and read in {:.3f} s ({} read back); GNU date writes them in {:.3f} s; ratio {:.2f}\n",
             ours, read_back, gnu.seconds, gnu.seconds > 0 ? ours / gnu.seconds : 0.0);

  // Pictures.
  const char* makes[] = {"-size 640x480 plasma: -seed 1 PNG24:", "-size 300x200 xc:red GIF:",
                         "-size 320x240 xc:blue BMP3:", "-size 500x400 xc:gray TIFF:", "-size 800x600 plasma: -seed 2 JPG:"};
  std::vector<std::string> paths;
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int i = 0; i < 5; ++i) {
    const std::string path = (dir / fmt::format("p{}", i)).string();
    // Each entry ends in a format prefix that the path is glued to, as in GIF:/tmp/.../p1. The
    // prefix decides the format, because the file names have no extension. A picture that cannot
    // be made is left out of both lists, which keeps the two sides equal.
    if (bench::run_program({"sh", "-c", fmt::format("convert {}{}", makes[i], path)}, 60).exit_status != 0) continue;
    for (int k = 0; k < 200; ++k) paths.push_back(path);
    pictures.push_back(read_bytes(path));
  }
  start = bench::Clock::now();
  std::uint64_t pixels = 0;
  // The same 200 rounds as the repeated paths give identify, so five pictures make 1,000 probes on
  // either side. The bytes are already in memory here, whereas identify opens the files.
  for (int k = 0; k < 200; ++k) {
    for (const auto& p : pictures) {
      // Widening the first factor makes the product 64-bit. If all five pictures are made and
      // sized, the sum is 1,124,000 * 200 = 224,800,000 pixels.
      if (const auto size = probe_form_image_size(p)) pixels += std::uint64_t{size->width} * size->height;
    }
  }
  const double probes = bench::seconds_since(start);
  std::vector<std::string> identify = {"identify", "-format", "%w %h\n"};
  identify.insert(identify.end(), paths.begin(), paths.end());
  const double identify_start = bench::start_cost({"identify", "-version"}, 3);
  const bench::Timed im = bench::time_run(identify, identify_start);
  fmt::print("pictures: {} probed in {:.4f} s ({} pixels); identify sizes them in {:.3f} s; ratio {:.4f}\n",
             paths.size(), probes, pixels, im.seconds, im.seconds > 0 ? probes / im.seconds : 0.0);

  // Text: 1 MiB of prose into lines of 300 pt.
  std::string prose;
  const char* words[] = {"form ", "field ", "caption ", "the ", "value ", "layout ", "of ", "paragraph ", "text, "};
  // Overshoots 1 MiB by at most ten bytes, since the size is tested before each word. A newline
  // follows every 97th word, and as 97 is not a multiple of 9, successive paragraphs start on
  // different words.
  for (std::size_t i = 0; prose.size() < (1u << 20); ++i) {
    prose += words[i % 9];
    if (i % 97 == 96) prose += "\n";
  }
  FontMetrics helvetica;
  start = bench::Clock::now();
  // Splitting into paragraphs happens inside the timed span, so the figure covers both steps.
  const TextBlockLayout text = break_text_into_lines(split_paragraphs(prose), TextBox{0, 0, 300, 0}, ParaSpec{},
                                                     helvetica, nullptr);
  fmt::print("text: 1 MiB into {} runs, {:.0f} pt tall, in {:.3f} s\n", text.runs.size(), text.height,
             bench::seconds_since(start));

  // Measuring a generated 10,000-field template.
  std::string xdp = "<template xmlns='http://www.xfa.org/schema/xfa-template/3.3/'><subform name='form1' layout='tb'>";
  for (int i = 0; i < 10'000; ++i) {
    // A new part opens every 50 fields, 200 in all. The first has no predecessor to close, and the
    // last is closed after the loop.
    if (i % 50 == 0) xdp += i == 0 ? "<subform name='part' layout='lr-tb'>" : "</subform><subform name='part' layout='lr-tb'>";
    xdp += fmt::format("<field name='f{}' w='{}'><caption placement='{}'><value><text>Field {}</text></value></caption>"
                       "{}</field>",
                       i, 100 + i % 7 * 10, i % 2 ? "top" : "left", i, i % 5 == 0 ? "<ui><textEdit multiLine='1'/></ui>" : "");
  }
  xdp += "</subform></subform></template>";
  auto loaded = load_template(xdp);
  if (!loaded) {
    std::fprintf(stderr, "the generated template did not load\n");
    return 1;
  }
  LayoutState state;
  // The state keeps a pointer into the loaded template, so loaded has to outlive it.
  state.form = &loaded->form;
  std::vector<TemplateItem> root;
  root.emplace_back(loaded->form.root);
  start = bench::Clock::now();
  const ItemSize size = measure_item(state, root[0], InheritedStyle{}, 0, 0, 576);
  fmt::print("measure: 10,000 fields, {:.1f} x {:.1f} pt, {} measurements, in {:.3f} s\n", size.width, size.height,
             state.work, bench::seconds_since(start));
  std::filesystem::remove_all(dir);
  return 0;
}
