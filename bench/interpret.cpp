// The content interpreter: the operator loop with the null device over
// every page of GeoTopo beside `mutool draw -F trace` (its start-up cost
// taken off; neither draws forms or text here), and function evaluations
// per second by kind, and colour conversion (the built-in CMYK profile
// and an RGB profile) beside bare cmsDoTransform with the same profile.
#include "bench_support.hpp"
#include "peer_timing.hpp"

#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/function.hpp"
#include "tovrin-interpret/icc.hpp"
#include "tovrin-interpret/interpret.hpp"
#include "tovrin-interpret/mesh.hpp"
#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/object_reader.hpp"

#include <base/file_bytes.hpp>
#include <fmt/format.h>
#include <lcms2.h>

#include <string>
#include <vector>

namespace {

using namespace tovrin;

// Returns the mean over the rounds, not the best one. Every page gets newly created shared caches,
// so no page or later round gains from what an earlier one put in them.
double loop_seconds(const syntax::SyntaxDocument& doc, int rounds) {
  const auto start = bench::Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (const auto& page : doc.pages) {
      auto context = interpret::page_context(page, doc.xref, interpret::default_settings(),
                                             interpret::create_shared_caches());
      interpret::NullDevice device;
      interpret::run_page_content(*context, page, device);
    }
  }
  return bench::seconds_since(start) / rounds;
}

void bench_loop(const std::string& corpus) {
  const std::string path = corpus + "/pypdf/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  // The size cap is 4 GiB, which needs the 64-bit type because 1 << 32 overflows a 32-bit int.
  auto bytes = base::read_file_bytes(path, std::uint64_t{1} << 32);
  if (!bytes) {
    fmt::print("loop: cannot read {}\n", path);
    return;
  }
  // The buffer is moved into shared ownership here, so bytes must not be used as the file's
  // contents after this line.
  auto doc = syntax::syntax_pdf_open(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), {});
  if (!doc) return;
  const double ours = loop_seconds(*doc, 3);
  const double start = bench::start_cost({"mutool", "-v"}, 5);
  const auto t0 = bench::Clock::now();
  const auto run = bench::run_program({"mutool", "draw", "-q", "-F", "trace", "-o", "/dev/null", path}, 300);
  // The measured start-up can exceed a very short run, so the difference is held at zero, and the
  // ratio below then prints 0.00.
  const double peer = std::max(0.0, bench::seconds_since(t0) - start);
  fmt::print("loop, null device, GeoTopo ({} pages): {:.3f} s; mutool draw -F trace {:.3f} s (exit {}); ratio {:.2f}\n",
             doc->pages.size(), ours, peer, run.exit_status, peer > 0 ? ours / peer : 0.0);
}

// Takes inputs by value because the loop overwrites the first entry. The vector must not be empty
// and needs one value for each input in the function's Domain.
void bench_function(const std::string& what, const std::string& object, std::vector<float> inputs) {
  syntax::SyntaxReader reader(syntax::as_bytes(object));
  auto parsed = syntax::syntax_read_object(reader, syntax::SyntaxContext());
  // A parse failure and a build failure both end up as an empty function, so one check below
  // reports either.
  auto function = parsed ? interpret::build_function_fresh(*parsed) : std::nullopt;
  if (!function) {
    fmt::print("{}: not built\n", what);
    return;
  }
  constexpr int runs = 200000;
  float sink = 0;
  const auto start = bench::Clock::now();
  for (int k = 0; k < runs; ++k) {
    // The first input sweeps 0.000 to 0.999 and starts over every 1000 runs, so k = 1234 gives
    // 0.234. The other inputs keep the values the caller passed.
    inputs[0] = static_cast<float>(k % 1000) / 1000.0F;
    auto out = interpret::evaluate_function(*function, inputs);
    if (out && !out->empty()) sink += (*out)[0];
  }
  const double seconds = bench::seconds_since(start);
  // Printing whether sink is positive makes the results count as used, so the compiler cannot drop
  // the evaluations as dead code.
  fmt::print("{}: {:.0f} evaluations per second ({:g})\n", what, runs / seconds, sink > 0 ? 1.0 : 0.0);
}

using bench::pdf_stream;

// One row of pixels through this build's conversion and through a bare
// lcms2 transform of the same profile and layout.
void bench_color(const std::string& what, const interpret::InterpColorSpace& space,
                 std::span<const std::uint8_t> profile, std::size_t n) {
  // 1 << 20 is 1,048,576 pixels, with n bytes each going in and 3 bytes each coming out.
  constexpr std::size_t pixels = 1 << 20;
  std::vector<std::uint8_t> in(pixels * n);
  // Multiplying and shifting the index gives scattered bytes that are the same on every run: k = 0
  // gives 0 and k = 1 gives 187. Neighbouring pixels therefore differ, and both conversions get
  // identical input.
  for (std::size_t k = 0; k < in.size(); ++k) in[k] = static_cast<std::uint8_t>((k * 2654435761U) >> 13);
  std::vector<std::uint8_t> out(pixels * 3);
  interpret::RunLimits limits;
  // The profile and its transform are built on first use: not timed here.
  (void)interpret::color_convert_row(limits, space, std::span(in).first(n),
                                     std::span(out).first(3));
  auto start = bench::Clock::now();
  const bool ok = interpret::color_convert_row(limits, space, in, out);
  const double ours = bench::seconds_since(start);

  cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // The input format states only n channels of one byte, without naming a colour space, so the
  // same line serves CMYK with n = 4 and RGB with n = 3. The no-cache flag turns off the lcms2
  // shortcut for repeated pixels. Building the transform stays outside the timed part.
  cmsHTRANSFORM t = cmsCreateTransform(source, CHANNELS_SH(static_cast<cmsUInt32Number>(n)) | BYTES_SH(1), srgb,
                                       TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  std::vector<std::uint8_t> bare(pixels * 3);
  start = bench::Clock::now();
  // cmsCreateTransform returns null when it cannot use the profile. The conversion is then skipped
  // and bare keeps its zeros, so the comparison below is made against a black row.
  if (t != nullptr) cmsDoTransform(t, in.data(), bare.data(), pixels);
  const double peer = bench::seconds_since(start);
  if (t != nullptr) cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  if (source != nullptr) cmsCloseProfile(source);
  // The comparison covers the full output buffers, so a difference of one level in a single byte
  // already prints false.
  fmt::print("{}: {} pixels {:.1f} ms (ok {}); bare cmsDoTransform {:.1f} ms; same bytes {}\n", what, pixels,
             ours * 1000, ok, peer * 1000, out == bare);

  constexpr int singles = 200000;
  std::vector<float> c(n);
  float sink = 0;
  start = bench::Clock::now();
  for (int k = 0; k < singles; ++k) {
    // Each component is a step of 1/255 in the range 0 to 1, and the offset of 37 keeps the
    // components apart. For k = 0 and n = 4 they are 0, 37, 74 and 111, each over 255.
    for (std::size_t i = 0; i < n; ++i) c[i] = static_cast<float>((k + static_cast<int>(i) * 37) % 256) / 255.0F;
    if (auto rgba = interpret::convert_color_components(limits, space, c, 1)) sink += (*rgba)[0];
  }
  fmt::print("{}: {:.0f} single colours per second ({:g})\n", what, singles / bench::seconds_since(start),
             sink > 0 ? 1.0 : 0.0);
}

void bench_colors(const std::string& corpus) {
  bench_color("DeviceCMYK, built-in profile", *interpret::new_device_cmyk(), interpret::builtin_cmyk_profile_bytes(), 4);
  // An RGB profile of the corpus: qpdf's minimal-signed-restrictions-removed
  // object 67, extracted with qpdf.
  const std::string icc = "/tmp/bench-interpret-p67.icc";
  // The command goes through sh because the redirection into the profile file needs a shell.
  const auto made = bench::run_program({"sh", "-c",
                                        "qpdf --show-object=67 --filtered-stream-data '" + corpus +
                                            "/qpdf/qpdf/qtest/qpdf/minimal-signed-restrictions-removed.pdf' > " + icc},
                                       60);
  auto bytes = base::read_file_bytes(icc, 1 << 20);
  // Both conditions are needed: the shell creates the output file before qpdf runs, so a readable
  // file alone does not show that the extraction worked.
  if (made.exit_status != 0 || !bytes) {
    fmt::print("ICCBased: the profile could not be extracted ({})\n", icc);
    return;
  }
  auto profile = interpret::load_icc_profile(*bytes, 3);
  if (!profile) {
    fmt::print("ICCBased: the profile does not load\n");
    return;
  }
  interpret::InterpColorSpace space;
  space.family = interpret::ColorFamily::IccBased;
  space.params = interpret::IccParams{profile};
  // The colour space was loaded from these same bytes, so our conversion and the bare lcms2 one
  // work from one profile.
  bench_color("ICCBased, RGB profile", space, *bytes, 3);
}

// Every image a file's pages draw, decoded, beside `pdfimages` writing them
// into a temporary folder (start-up taken off with a one-page file).
struct ImageCollector : interpret::NullDevice {
  // Images are kept in the order they are drawn, stencil masks among them. One that is drawn twice
  // is stored twice, and so is decoded and counted twice.
  std::vector<interpret::InterpImage> images;
  void draw_image(const interpret::InterpImage& image, const interpret::Matrix&) { images.push_back(image); }
  void draw_stencil_mask(const interpret::InterpImage& image, const interpret::Matrix&, const interpret::InterpPaint&) {
    images.push_back(image);
  }
};

void bench_images(const std::string& corpus) {
  if (!peer_timing::have_programs("images", {"pdfimages"})) return;
  auto folder = peer_timing::make_temporary_folder("bench-interpret-images");
  if (!folder) return;
  // This small file stands for the start-up cost of pdfimages in the timing below.
  const std::string tiny = corpus + "/pypdf/001-trivial/minimal-document.pdf";
  for (const std::string name : {"pypdf/007-imagemagick-images/imagemagick-images.pdf",
                                 "pypdf/019-grayscale-image/grayscale-image.pdf",
                                 "qpdf/qpdf/qtest/qpdf/inline-images.pdf"}) {
    const std::string path = corpus + "/" + name;
    auto bytes = base::read_file_bytes(path, std::uint64_t{1} << 32);
    // A file that cannot be read or opened is passed over without a line of output, and the
    // remaining ones still run.
    if (!bytes) continue;
    auto doc = syntax::syntax_pdf_open(std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), {});
    if (!doc) continue;
    std::size_t count = 0;
    const double ours = peer_timing::best_of([&] {
      // The caches are made inside the timed body, so no round starts with those of the round
      // before, while the pages within one round share them. The time covers interpreting the
      // pages and decoding their images, but not opening the file.
      auto caches = interpret::create_shared_caches();
      ImageCollector collect;
      for (const auto& page : doc->pages) {
        auto context = interpret::page_context(page, doc->xref, interpret::default_settings(), caches);
        interpret::run_page_content(*context, page, collect);
      }
      for (const auto& image : collect.images) {
        // Images flagged as masks go through the alpha decoder and the others through the colour
        // decoder. Both calls are the uncached ones, so a repeated image costs its full decode
        // again.
        if (image.decodes_as_mask) {
          (void)interpret::decode_alpha_mask_uncached(image);
        } else {
          (void)interpret::decode_interp_image_uncached(image);
        }
      }
      count = collect.images.size();
    });
    // The last argument is the prefix of the files pdfimages writes; x and t keep the images of
    // the real run apart from those of the start-up run.
    const double peer = peer_timing::peer_time({"pdfimages", path, (*folder / "x").string()},
                                               {"pdfimages", tiny, (*folder / "t").string()});
    fmt::print("images, {} ({} drawn): {:.4f} s; pdfimages {:.4f} s; ratio {:.2f}\n", name, count, ours, peer,
               peer > 0 ? ours / peer : 0.0);
  }
  std::filesystem::remove_all(*folder);
}

// A mesh at the triangle budget's scale: a strip of 1,048,576 triangles
// over a 1000 × 1000 area.
void bench_mesh() {
  std::vector<interpret::InterpMeshTriangle> triangles;
  triangles.reserve(1048576);
  for (std::size_t k = 0; k < 1048576; ++k) {
    // The remainder and the quotient by 1024 turn k into a column and a row of a 1024 x 1024 grid,
    // so k = 1025 gives the triangle (1, 1), (2, 1), (1, 2). Each triangle covers half of its unit
    // cell. Columns and rows from 1000 on lie outside the 1000 x 1000 map used below.
    const double x = static_cast<double>(k % 1024);
    const double y = static_cast<double>(k / 1024);
    interpret::InterpMeshTriangle t;
    t.v[0].point = {x, y};
    t.v[1].point = {x + 1, y};
    t.v[2].point = {x, y + 1};
    // Each vertex carries a single colour component, the same for all of them, so the colour is
    // constant across the mesh.
    for (auto& v : t.v) v.color.push_back(0.5F);
    triangles.push_back(t);
  }
  const double seconds = peer_timing::best_of([&] {
    interpret::RunLimits limits;
    // Limits and map are set up anew in every round, so what one round uses up or paints does not
    // carry over to the next. The cost of creating the map is therefore part of the time.
    interpret::reset_run_limits(limits, 0);
    auto map = interpret::new_mesh_pixel_map(interpret::Rect{0, 0, 1000, 1000});
    interpret::rasterise_triangle_batch(limits, map, triangles, interpret::Matrix::identity());
  });
  fmt::print("mesh of 1,048,576 triangles over 1000 x 1000: {:.3f} s\n", seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string corpus = bench::corpus_folder(argc, argv);
  bench_loop(corpus);
  bench_colors(corpus);
  bench_images(corpus);
  bench_mesh();
  // At input 0.5 the power 0.5^2.2 is about 0.218, so the three outputs are about 0.218, 0.109 and
  // 0.054. The 0.5 passed here only sets the number of inputs, since the loop replaces it before
  // the first evaluation.
  bench_function("exponential, 3 outputs", "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0.25] /N 2.2 >>",
                 {0.5F});
  // The bounds split the domain into three parts, each mapped back to 0 to 1 for its own function.
  // Input 0.45 falls in the second part, becomes (0.45 - 0.3) / 0.3 = 0.5 and gives 0.5 squared,
  // 0.25.
  bench_function("stitching of 3", "<< /FunctionType 3 /Domain [0 1] /Bounds [0.3 0.6] /Encode [0 1 0 1 0 1] "
                 "/Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /N 2 >> "
                 "<< /FunctionType 2 /Domain [0 1] /N 3 >>] >>",
                 {0.5F});
  // The sample data must hold 2 x 2 grid points with 3 outputs of one byte each, which is the 12
  // bytes given. All samples are equal, so the result does not depend on the inputs.
  bench_function("sampled, 2 inputs, 3 outputs",
                 pdf_stream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [2 2] /BitsPerSample 8",
                        std::string(12, 'x')),
                 {0.5F, 0.3F});
  bench_function("calculator, 4 to 3", pdf_stream("/FunctionType 4 /Domain [0 1 0 1 0 1 0 1]",
                                               "{4 1 roll 1 index 1 exch sub 4 index mul exch 1 exch sub 3 index "
                                               "mul 3 -1 roll 1 exch sub 2 index mul 4 -1 roll pop}"),
                 {0.1F, 0.2F, 0.3F, 0.4F});
  std::string size;
  std::string domain;
  // Builds one Size entry of 2 and one Domain pair for each of the 21 inputs; the two arrays and
  // the input vector below must agree on that count.
  for (int k = 0; k < 21; ++k) {
    size += "2 ";
    domain += "0 1 ";
  }
  // Two grid points for each of 21 inputs make 2^21 = 2,097,152 one-byte samples, the length of
  // the data string. The inputs fixed at 0.5 lie midway between their grid lines, and the first
  // one sweeps from 0 to 0.999.
  bench_function("sampled, 21 inputs between grid lines",
                 pdf_stream("/FunctionType 0 /Range [0 1] /BitsPerSample 8 /Domain [" + domain + "] /Size [" + size + "]",
                        std::string(std::size_t{1} << 21, 'x')),
                 std::vector<float>(21, 0.5F));
  return 0;
}
