// tovrin-interpret: a developer tool over the content interpreter. Runs a
// page's content and prints each operation as it is carried out, the
// device calls it made, or the outputs of a function.
#include "base/command_line.hpp"
#include "tovrin-interpret/cache.hpp"
#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/function.hpp"
#include "tovrin-interpret/interpret.hpp"

#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/object_reader.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tovrin;

// Runs one of six commands on a PDF file: main reads the arguments, opens the document and hands
// both to the command's function, which writes results to standard output and failures to standard
// error. Commands that need a page run its content against a device object, which discards the
// calls, records them as text, or collects the inline images or shading paints that K then picks
// from. The others take an object of the document, or a colour space given as PDF syntax, straight
// to the interpreter's function, image or colour code.
constexpr int exit_failure = 1;
// Returned only when the document does not open, so a script can tell that from a bad argument or
// an image that does not decode, which give 1.
constexpr int exit_load_error = 2;

const char* usage_text =
    "usage: tovrin-interpret COMMAND FILE [ARGS] [--password P]\n"
    "  ops FILE PAGE [--chunk N] [--frame mupdf]  each operation of a page (from 1) as it is\n"
    "                                             carried out; warnings last\n"
    "  calls FILE PAGE                            the device calls of a page, one a line\n"
    "  function FILE N G X...                     the outputs of function object N G at X...\n"
    "  image FILE N G [--size W H]                image object N G decoded, as PAM on standard\n"
    "  image FILE --inline PAGE K                 output (with its alpha); K counts a page's\n"
    "                                             inline images from 1\n"
    "  shade FILE PAGE K                          the K-th shading paint of a page at 72 dpi, as\n"
    "                                             PAM with alpha 0 where the shading fixes no\n"
    "                                             colour (radial shadings, outside the domain)\n"
    "  color FILE SPACE C... [--cmyk]             a colour in SPACE (PDF syntax, e.g.\n"
    "                                             '[/ICCBased 67 0 R]') as sRGB bytes\n"
    "                                             and alpha; with --cmyk also as CMYK\n";

// The command line after parsing. positional[0] is FILE and the command's own arguments start at
// index 1. Options may stand anywhere after the command, and one that the command has no use for
// is accepted and ignored.
struct Args {
  std::string command;
  std::vector<std::string> positional;
  std::optional<std::string> password;
  // Reaches the interpreter through run_page only, so it affects ops and calls but not image or
  // shade.
  std::size_t chunk = interpret::page_chunk_bytes;
  bool mupdf_frame = false;
  bool cmyk = false;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  bool inline_image = false;
};

using tool_args::parse_number;

// Starts reading at argv[2], after the command, and gives nothing when an option has a bad value.
// The command name and the number of positional arguments are not judged here: main and the
// command functions do that.
std::optional<Args> parse_args(int argc, char** argv) {
  if (argc < 3) return std::nullopt;
  Args args;
  args.command = argv[1];
  for (tool_args::Arguments a(argc, argv, 2); !a.done(); a.next()) {
    // The values below are dereferenced without a test, so this chain relies on option() matching
    // only when the stated number of values follows.
    if (a.option("--password", 1)) {
      args.password = std::string(*a.take());
    } else if (a.option("--chunk", 1)) {
      auto n = parse_number(*a.take());
      // A chunk of zero bytes would make no progress through the content, so it is refused along
      // with text that is not a number.
      if (!n || *n == 0) return std::nullopt;
      args.chunk = static_cast<std::size_t>(*n);
    } else if (a.option("--frame", 1)) {
      if (*a.take() != "mupdf") return std::nullopt;
      args.mupdf_frame = true;
    } else if (a.option("--size", 2)) {
      auto w = parse_number<std::uint32_t>(*a.take());
      auto h = parse_number<std::uint32_t>(*a.take());
      if (!w || !h) return std::nullopt;
      args.size = std::pair{*w, *h};
    } else if (a.option("--inline")) {
      args.inline_image = true;
    } else if (a.option("--cmyk")) {
      args.cmyk = true;
    } else {
      // Whatever matches no option lands here, including words that begin with a dash. That lets
      // `function` take negative inputs such as -0.5.
      args.positional.emplace_back(a.current());
    }
  }
  return args;
}

// Turns the argument after FILE, a page number from 1, into a pointer into doc.pages. With three
// pages, 1 to 3 give indexes 0 to 2, while 0 and 4 give nothing. The zero test has to come before
// the subtraction, which would wrap. The document must outlive the pointer, and a caller that
// holds the optional writes **page to reach the page itself.
std::optional<const syntax::SyntaxPage*> page_arg(const syntax::SyntaxDocument& doc, const Args& args) {
  if (args.positional.size() < 2) return std::nullopt;
  auto n = parse_number(args.positional[1]);
  if (!n || *n == 0 || *n > doc.pages.size()) return std::nullopt;
  return &doc.pages[*n - 1];
}

// The object number and generation after FILE.
std::optional<syntax::ObjectId> object_arg(const Args& args) {
  if (args.positional.size() < 3) return std::nullopt;
  auto number = parse_number(args.positional[1]);
  auto generation = parse_number(args.positional[2]);
  if (!number || !generation) return std::nullopt;
  return syntax::ObjectId{static_cast<std::int32_t>(*number), static_cast<std::int32_t>(*generation)};
}

// Runs a page; the trace lines when `trace` is set, then the warnings.
template <typename D>
int run_page(const syntax::SyntaxDocument& doc, const Args& args, D& device, bool trace) {
  auto page = page_arg(doc, args);
  if (!page) {
    fmt::print(stderr, "no such page\n");
    return exit_failure;
  }
  std::vector<interpret::InterpWarning> warnings;
  interpret::InterpSettings settings = interpret::default_settings();
  // The sink holds a reference to the local vector, which is declared before the settings and the
  // context and so is destroyed after them.
  settings.warning_sink = std::make_shared<const interpret::WarningSink>(
      [&warnings](interpret::InterpWarning w) { warnings.push_back(w); });
  // Left empty without --frame, in which case page_context gets no frame from here.
  std::optional<interpret::Matrix> frame;
  if (args.mupdf_frame) {
    // The page transform of mupdf for an unrotated page.
    frame = interpret::top_down_page_transform(**page);
  }
  auto context = interpret::page_context(**page, doc.xref, settings, interpret::create_shared_caches(), frame);
  // Standard output takes the trace as well as the warnings, so the order of the calls below is
  // the order of the lines.
  if (trace) context->tracer = [](const std::string& line) { fmt::print("{}\n", line); };
  interpret::run_page_content(*context, **page, device, args.chunk);
  // The context goes before the warnings are read, so the list is printed only once nothing of the
  // run is left to add to it.
  context.reset();
  for (auto w : warnings) fmt::print("warning {}\n", static_cast<int>(w));
  return 0;
}

// The device keeps its lines until the run is over, so any warnings, which run_page prints itself,
// come out ahead of the calls. When the page does not exist the device is empty and only the
// status is passed on.
int print_calls(const syntax::SyntaxDocument& doc, const Args& args) {
  interpret::RecordingDevice device;
  const int status = run_page(doc, args, device, false);
  for (const auto& line : device.lines()) fmt::print("{}\n", line);
  return status;
}

// Reads the real arguments from `from` on; false (with a message) when one
// is not a number.
bool read_reals(const Args& args, std::size_t from, std::vector<float>& out) {
  for (std::size_t k = from; k < args.positional.size(); ++k) {
    char* end = nullptr;
    const float v = std::strtof(args.positional[k].c_str(), &end);
    // The first test catches text with no number at its start, the empty string included; the
    // second catches a tail, as in "0.5x", where strtof stops at the x.
    if (end == args.positional[k].c_str() || *end != '\0') {
      fmt::print(stderr, "not a number: {}\n", args.positional[k]);
      return false;
    }
    out.push_back(v);
  }
  return true;
}

// Looks the object up, builds a function from it and evaluates it once at the given inputs. An
// object that is missing and one that is not a function give the same message. A function that
// yields no outputs is a valid answer for this tool, so that case prints a line and returns 0.
int print_function(const syntax::SyntaxDocument& doc, const Args& args) {
  const auto given = object_arg(args);
  if (!given || !doc.xref) {
    std::fputs(usage_text, stderr);
    return exit_failure;
  }
  const syntax::ObjectId id = *given;
  // Resolved as a general object and not as a stream, because a PDF function may be a plain
  // dictionary (types 2 and 3) or a stream (types 0 and 4).
  auto object = syntax::syntax_resolve_typed<syntax::SyntaxObject>(*doc.xref, id, syntax::SyntaxContext(doc.xref));
  auto function = object ? interpret::build_function_fresh(*object) : std::nullopt;
  if (!function) {
    fmt::print(stderr, "object {} {} is not a readable function\n", id.number, id.generation);
    return exit_failure;
  }
  std::vector<float> inputs;
  if (!read_reals(args, 3, inputs)) return exit_failure;
  auto outputs = interpret::evaluate_function(*function, inputs);
  if (!outputs) {
    fmt::print("no outputs\n");
    return 0;
  }
  std::string line;
  // The line is empty only before the first value, so outputs 0.25 and 1 give "0.25 1" with no
  // space at either end.
  for (float v : *outputs) line += fmt::format("{}{:g}", line.empty() ? "" : " ", v);
  fmt::print("{}\n", line);
  return 0;
}

// Reads SPACE, builds the colour space and converts the components after it, to sRGB and, with
// --cmyk, to CMYK as well. The two conversions are reported separately, and a failure of either is
// printed as a result with status 0.
int print_color(const syntax::SyntaxDocument& doc, const Args& args) {
  if (args.positional.size() < 2) {
    std::fputs(usage_text, stderr);
    return exit_failure;
  }
  // The space as PDF syntax, read in the document (references resolve).
  const std::string& text = args.positional[1];
  const syntax::SyntaxContext context(doc.xref);
  syntax::SyntaxReader reader(syntax::as_bytes(text));
  std::optional<syntax::SyntaxObject> object;
  // A bare reference such as `67 0 R` is tried first and resolved to the object it names. Other
  // text, such as `/DeviceRGB` or an array, is read as an object by the same reader, which relies
  // on the failed attempt leaving the reader at the start.
  if (auto id = syntax::syntax_read_reference(reader); id && doc.xref) {
    object = syntax::syntax_resolve_typed<syntax::SyntaxObject>(*doc.xref, *id, context);
  } else {
    object = syntax::syntax_read_object(reader, context);
  }
  auto caches = interpret::create_shared_caches();
  // Null stands for both text that gave no object and an object that is no colour space, so one
  // message covers the two.
  interpret::ColorSpaceHandle space = object ? interpret::new_color_space_lenient(*object, caches->objects.get()) : nullptr;
  if (!space) {
    fmt::print(stderr, "not a readable colour space: {}\n", text);
    return exit_failure;
  }
  interpret::InterpColor color;
  color.space = space;
  std::vector<float> values;
  if (!read_reals(args, 2, values)) return exit_failure;
  // The same numbers are kept twice: the sRGB conversion takes the plain list, the CMYK one takes
  // a colour that carries its space.
  for (float v : values) color.components.push_back(v);
  interpret::RunLimits limits;
  auto rgba = interpret::convert_color_components(limits, *space, values, 1);
  // Printed before the result is tested, so the family and its number of components are shown even
  // when no colour follows.
  fmt::print("{} {}\n", interpret::color_family_name(space->family), space->component_count());
  if (!rgba) {
    fmt::print("no colour\n");
  } else {
    fmt::print("rgb {} {} {} alpha {}\n", interpret::to_byte((*rgba)[0]), interpret::to_byte((*rgba)[1]),
               interpret::to_byte((*rgba)[2]), interpret::to_byte((*rgba)[3]));
  }
  if (args.cmyk) {
    if (auto cmyk = interpret::color_to_cmyk(limits, color)) {
      fmt::print("cmyk {:.4f} {:.4f} {:.4f} {:.4f}\n", (*cmyk)[0], (*cmyk)[1], (*cmyk)[2], (*cmyk)[3]);
    } else {
      fmt::print("no cmyk\n");
    }
  }
  return 0;
}

// The inline images of a page, in order.
struct InlineImages : interpret::NullDevice {
  std::vector<interpret::InterpImage> images;
  void draw_image(const interpret::InterpImage& image, const interpret::Matrix&) { keep(image); }
  void draw_stencil_mask(const interpret::InterpImage& image, const interpret::Matrix&, const interpret::InterpPaint&) {
    keep(image);
  }
  void keep(const interpret::InterpImage& image) {
    if (image.stream.dict.is_inline_image()) images.push_back(image);
  }
};

// Writes a PAM header and then the samples, interleaving the alpha as a last channel: depth 3 with
// alpha gives DEPTH 4 and RGB_ALPHA. `pixels` must hold at least width * height * depth bytes, as
// it is read without a check.
void write_pam(const std::vector<std::uint8_t>& pixels, std::size_t depth, const char* tuple,
               std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>* alpha) {
  const std::size_t out_depth = depth + (alpha ? 1 : 0);
  std::string type = tuple;
  if (alpha) type += "_ALPHA";
  fmt::print("P7\nWIDTH {}\nHEIGHT {}\nDEPTH {}\nMAXVAL 255\nTUPLTYPE {}\nENDHDR\n", width, height, out_depth, type);
  std::vector<std::uint8_t> row;
  for (std::uint32_t y = 0; y < height; ++y) {
    row.clear();
    for (std::uint32_t x = 0; x < width; ++x) {
      // Pixel index in row order, widened before the multiplication. In an image 2 wide, pixel (1,
      // 1) has p = 3, and at depth 3 its samples are bytes 9 to 11.
      const std::size_t p = std::size_t{y} * width + x;
      for (std::size_t c = 0; c < depth; ++c) row.push_back(pixels[p * depth + c]);
      // An alpha plane that ends early counts as opaque from there on.
      if (alpha) row.push_back(p < alpha->size() ? (*alpha)[p] : 255);
    }
    std::fwrite(row.data(), 1, row.size(), stdout);
  }
}

// Finds the image in one of two ways, then decodes and writes it by one shared path. With --inline
// the page is run and the K-th inline image picked; otherwise the object is looked up and loaded
// directly.
int print_image(const syntax::SyntaxDocument& doc, const Args& args) {
  std::optional<interpret::InterpImage> image;
  auto caches = interpret::create_shared_caches();
  // Warnings go to standard error here, unlike in run_page, because standard output carries the
  // image bytes.
  auto warnings = std::make_shared<const interpret::WarningSink>(
      [](interpret::InterpWarning w) { fmt::print(stderr, "warning {}\n", static_cast<int>(w)); });
  if (args.inline_image) {
    auto page = page_arg(doc, args);
    auto k = args.positional.size() > 2 ? parse_number(args.positional[2]) : std::nullopt;
    if (!page || !k || *k == 0) {
      std::fputs(usage_text, stderr);
      return exit_failure;
    }
    interpret::InterpSettings settings = interpret::default_settings();
    settings.warning_sink = warnings;
    auto context = interpret::page_context(**page, doc.xref, settings, caches);
    InlineImages device;
    interpret::run_page_content(*context, **page, device);
    if (*k > device.images.size()) {
      fmt::print(stderr, "the page has {} inline images\n", device.images.size());
      return exit_failure;
    }
    // Copied out, since the device and the context end with this block while the image is decoded
    // after it.
    image = device.images[*k - 1];
  } else {
    const auto given = object_arg(args);
    if (!given || !doc.xref) {
      std::fputs(usage_text, stderr);
      return exit_failure;
    }
    const syntax::ObjectId id = *given;
    auto stream = syntax::syntax_resolve_typed<syntax::SyntaxStream>(*doc.xref, id, syntax::SyntaxContext(doc.xref));
    if (stream) {
      interpret::ImageLoadContext load;
      load.limits = std::make_shared<interpret::RunLimits>();
      // The budget is set before the load, which gets these same limits through the shared
      // pointer.
      interpret::reset_run_limits(*load.limits, interpret::default_settings().image_budget);
      load.handles = caches;
      load.warnings = warnings;
      load.object_id = id;
      image = interpret::load_image_xobject(*stream, load);
    }
    // Reached with no image both when the object is not a stream and when the stream does not load
    // as an image.
    if (!image) {
      fmt::print(stderr, "object {} {} is not a readable image\n", id.number, id.generation);
      return exit_failure;
    }
  }
  // A mask has one channel of coverage and no colour, so it is written as plain greyscale with no
  // alpha of its own. The size written is the one the decoder reports, which need not be the one
  // asked for.
  if (image->decodes_as_mask) {
    auto mask = interpret::decode_alpha_mask(*image, args.size);
    if (!mask) {
      fmt::print(stderr, "the image does not decode\n");
      return exit_failure;
    }
    write_pam(mask->alpha, 1, "GRAYSCALE", mask->width, mask->height, nullptr);
    return 0;
  }
  auto decoded = interpret::decode_interp_image(*image, args.size);
  if (!decoded) {
    fmt::print(stderr, "the image does not decode\n");
    return exit_failure;
  }
  const bool gray = decoded->kind == interpret::DecodedImageKind::Luma8;
  const char* tuple = gray ? "GRAYSCALE" : "RGB";
  // Any kind other than Luma8 is taken to hold three bytes a pixel; a kind with another layout
  // would need its own case here.
  const std::size_t depth = gray ? 1 : 3;
  // write_pam uses one index for pixels and alpha, so the widths must be equal or the rows would
  // shear. Extra rows do no harm: with a 10 by 12 alpha on a 10 by 10 image, the last two rows are
  // not read.
  const bool alpha_fits =
      decoded->alpha && decoded->alpha->width == decoded->width && decoded->alpha->height >= decoded->height;
  if (decoded->alpha && !alpha_fits) fmt::print(stderr, "the alpha is {} by {}: left out\n", decoded->alpha->width, decoded->alpha->height);
  write_pam(decoded->pixels, depth, tuple, decoded->width, decoded->height, alpha_fits ? &decoded->alpha->alpha : nullptr);
  return 0;
}

// The shading paints of a page, with where they were filled.
struct ShadingPaints : interpret::NullDevice {
  struct Paint {
    interpret::InterpPaint paint;
    interpret::Rect box;
  };
  std::vector<Paint> paints;
  void draw_path(const interpret::InterpPath& path, const interpret::Matrix& m, const interpret::InterpPaint& paint,
                 const interpret::DrawMode& mode) {
    if (std::holds_alternative<interpret::FillMode>(mode)) keep(paint, path_bounds(interpret::transform_path(path, m)));
  }
  void draw_rect(const interpret::Rect& rect, const interpret::Matrix& m, const interpret::InterpPaint& paint,
                 const interpret::DrawMode& mode) {
    if (std::holds_alternative<interpret::FillMode>(mode)) keep(paint, interpret::transform_rect(rect, m));
  }
  void keep(const interpret::InterpPaint& paint, const interpret::Rect& box) {
    // The pattern pointer is null for a plain colour, so it is tested before the variant behind
    // it.
    if (paint.pattern && std::holds_alternative<interpret::InterpShadingPattern>(paint.pattern->value)) {
      paints.push_back({paint, box});
    }
  }
  static interpret::Rect path_bounds(const interpret::InterpPath& path) {
    // Bounds of the control points, which contain the curve but may be larger than it. A path
    // without points gives a zero box, and as the first pixel centre is at 0.5 no pixel falls
    // inside it.
    return interpret::path_control_bounds(path).value_or(interpret::Rect{0, 0, 0, 0});
  }
};

// The colour a shading gives the pixel centred at (x, y), where the
// shading itself fixes it: axial shadings between their end lines,
// function-based ones inside their domain, meshes on the pixels they
// touch. None elsewhere (radial shadings are not drawn here).
std::optional<interpret::Rgba> shade_pixel(interpret::RunLimits& limits,
                                           const interpret::InterpEncodedShading& encoded,
                                           std::uint32_t x, std::uint32_t y) {
  // Goes from the pixel's centre into the shading's own space, where the axial and function-based
  // tests are made.
  const interpret::Point p = encoded.transform.apply({x + 0.5, y + 0.5});
  if (const auto* r = std::get_if<interpret::EncodedRadialAxial>(&encoded.kind)) {
    // For an axial shading p.x is the position along the axis, 0 at one end line and 1 at the
    // other, both included.
    if (r->radial || p.x < 0 || p.x > 1) return std::nullopt;
    return interpret::gradient_color_at(limits, encoded, static_cast<float>(p.x));
  }
  if (const auto* f = std::get_if<interpret::EncodedFunctionBased>(&encoded.kind)) {
    // The domain is closed below and open above: for 0 to 1, a point at 0 is coloured and one at
    // exactly 1 is not.
    if (p.x < f->domain.x0 || p.x >= f->domain.x1 || p.y < f->domain.y0 || p.y >= f->domain.y1) return std::nullopt;
    const float inputs[2] = {static_cast<float>(p.x), static_cast<float>(p.y)};
    return interpret::encoded_shading_color(limits, encoded, inputs);
  }
  // Meshes are looked up by pixel number in 16 bits, so larger coordinates are refused before the
  // casts could wrap them.
  if (x > 0xFFFF || y > 0xFFFF) return std::nullopt;
  return interpret::mesh_color_at(limits, encoded, static_cast<std::uint16_t>(x),
                                  static_cast<std::uint16_t>(y));
}

// Runs the page once to collect its shading paints, then samples the K-th over the page raster.
// The shape of the fill is not applied, only its bounding box, so the picture shows the shading
// and not the painted area.
int print_shade(const syntax::SyntaxDocument& doc, const Args& args) {
  auto page = page_arg(doc, args);
  auto k = args.positional.size() > 2 ? parse_number(args.positional[2]) : std::nullopt;
  if (!page || !k || *k == 0) {
    std::fputs(usage_text, stderr);
    return exit_failure;
  }
  // Given to the context as its frame, so that the recorded boxes come out in pixels with y
  // downwards and compare directly with pixel centres.
  const interpret::Matrix to_pixels = interpret::top_down_page_transform(**page);
  auto context = interpret::page_context(**page, doc.xref, interpret::default_settings(),
                                         interpret::create_shared_caches(), to_pixels);
  ShadingPaints device;
  interpret::run_page_content(*context, **page, device);
  if (*k > device.paints.size()) {
    fmt::print(stderr, "the page has {} shading paints\n", device.paints.size());
    return exit_failure;
  }
  const ShadingPaints::Paint& chosen = device.paints[*k - 1];
  // Cannot throw, as keep stores nothing but paints with a shading pattern.
  const auto& pattern = std::get<interpret::InterpShadingPattern>(chosen.paint.pattern->value);
  // The raster is the crop box at 72 dpi, at most 8192 pixels a side.
  const syntax::SyntaxRect& crop = (*page)->crop_box;
  const double unit = (*page)->user_unit;
  // The small subtraction keeps rounding noise from adding a column: 612.0000001 gives 612, while
  // 595.28 still gives 596. Clamping before the cast keeps the value within the integer's range.
  const auto width = static_cast<std::uint32_t>(std::clamp(std::ceil((crop.x1 - crop.x0) * unit - 1e-6), 1.0, 8192.0));
  const auto height = static_cast<std::uint32_t>(std::clamp(std::ceil((crop.y1 - crop.y0) * unit - 1e-6), 1.0, 8192.0));
  interpret::RunLimits limits;
  interpret::reset_run_limits(limits, interpret::default_settings().image_budget);
  const interpret::InterpEncodedShading encoded = interpret::encode_shading(
      limits, *pattern.shading, chosen.paint.pattern_transform, chosen.paint.transfer,
      pattern.opacity, interpret::Rect{0, 0, double(width), double(height)});
  // Both planes start at zero, so a pixel skipped below stays black with alpha 0.
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3, 0);
  std::vector<std::uint8_t> alpha(std::size_t{width} * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const double cx = x + 0.5;
      const double cy = y + 0.5;
      if (cx < chosen.box.x0 || cx > chosen.box.x1 || cy < chosen.box.y0 || cy > chosen.box.y1) continue;
      const auto color = shade_pixel(limits, encoded, x, y);
      if (!color) continue;
      const std::size_t p = std::size_t{y} * width + x;
      for (int c = 0; c < 3; ++c) rgb[p * 3 + c] = interpret::to_byte((*color)[c]);
      alpha[p] = interpret::to_byte((*color)[3]);
    }
  }
  write_pam(rgb, 3, "RGB", width, height, &alpha);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // This table repeats the options and value counts of parse_args, and the two have to be changed
  // together.
  if (auto answer = base::answer_usage(argc, argv, usage_text,
                                       {{"--password", 1},
                                        {"--chunk", 1},
                                        {"--frame", 1},
                                        {"--size", 2},
                                        {"--inline"},
                                        {"--cmyk"}}))
    return *answer;
  auto args = parse_args(argc, argv);
  if (!args || args->positional.empty()) {
    std::fputs(usage_text, stderr);
    return exit_failure;
  }
  auto data = tool_args::read_input_file(args->positional[0]);
  if (!data) return exit_failure;
  const std::string password = args->password.value_or("");
  auto doc = syntax::syntax_pdf_open(data, syntax::as_bytes(password));
  if (!doc) {
    fmt::print(stderr, "{}\n", syntax::syntax_load_error_name(doc.error()));
    return exit_load_error;
  }
  // The operations are printed by the tracer and not by the device, so a device that does nothing
  // is enough.
  if (args->command == "ops") {
    interpret::NullDevice device;
    return run_page(*doc, *args, device, true);
  }
  if (args->command == "calls") return print_calls(*doc, *args);
  if (args->command == "function") return print_function(*doc, *args);
  if (args->command == "color") return print_color(*doc, *args);
  if (args->command == "image") return print_image(*doc, *args);
  if (args->command == "shade") return print_shade(*doc, *args);
  // An unknown command is noticed only here, after the file has been opened, so a bad file is
  // reported first.
  std::fputs(usage_text, stderr);
  return exit_failure;
}
