// tovrin-interpret: a developer tool over the content interpreter. Runs a
// page's content and prints each operation as it is carried out, the
// device calls it made, or the outputs of a function.
#include "tovrin-interpret/cache.hpp"
#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/function.hpp"
#include "tovrin-interpret/interpret.hpp"

#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/object_reader.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <base/file_bytes.hpp>
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tovrin;

constexpr int exit_failure = 1;
constexpr int exit_load_error = 2;
constexpr std::uint64_t max_file_bytes = std::uint64_t{1} << 34;

const char* usage_text =
    "usage: tovrin-interpret COMMAND FILE [ARGS] [--password P]\n"
    "  ops FILE PAGE [--chunk N] [--frame mupdf]  each operation of a page (from 1) as it is\n"
    "                                             carried out; warnings last\n"
    "  calls FILE PAGE                            the device calls of a page, one a line\n"
    "  function FILE N G X...                     the outputs of function object N G at X...\n"
    "  color FILE SPACE C... [--cmyk]             a colour in SPACE (PDF syntax, e.g.\n"
    "                                             '[/ICCBased 67 0 R]') as sRGB bytes\n"
    "                                             and alpha; with --cmyk also as CMYK\n";

struct Args {
  std::string command;
  std::vector<std::string> positional;
  std::optional<std::string> password;
  std::size_t chunk = interpret::page_chunk_bytes;
  bool mupdf_frame = false;
  bool cmyk = false;
};

std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<Args> parse_args(int argc, char** argv) {
  if (argc < 3) return std::nullopt;
  Args args;
  args.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--password" && i + 1 < argc) {
      args.password = argv[++i];
    } else if (a == "--chunk" && i + 1 < argc) {
      auto n = parse_number(argv[++i]);
      if (!n || *n == 0) return std::nullopt;
      args.chunk = static_cast<std::size_t>(*n);
    } else if (a == "--frame" && i + 1 < argc) {
      if (std::string_view(argv[++i]) != "mupdf") return std::nullopt;
      args.mupdf_frame = true;
    } else if (a == "--cmyk") {
      args.cmyk = true;
    } else {
      args.positional.emplace_back(a);
    }
  }
  return args;
}

std::optional<const syntax::SyntaxPage*> page_arg(const syntax::SyntaxDocument& doc, const Args& args) {
  if (args.positional.size() < 2) return std::nullopt;
  auto n = parse_number(args.positional[1]);
  if (!n || *n == 0 || *n > doc.pages.size()) return std::nullopt;
  return &doc.pages[*n - 1];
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
  settings.warning_sink = std::make_shared<const interpret::WarningSink>(
      [&warnings](interpret::InterpWarning w) { warnings.push_back(w); });
  std::optional<interpret::Matrix> frame;
  if (args.mupdf_frame) {
    // The page transform of mupdf for an unrotated page.
    frame = interpret::top_down_page_transform(**page);
  }
  auto context = interpret::page_context(**page, doc.xref, settings, interpret::create_shared_caches(), frame);
  if (trace) context->tracer = [](const std::string& line) { fmt::print("{}\n", line); };
  interpret::run_page_content(*context, **page, device, args.chunk);
  context.reset();
  for (auto w : warnings) fmt::print("warning {}\n", static_cast<int>(w));
  return 0;
}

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
    if (end == args.positional[k].c_str() || *end != '\0') {
      fmt::print(stderr, "not a number: {}\n", args.positional[k]);
      return false;
    }
    out.push_back(v);
  }
  return true;
}

int print_function(const syntax::SyntaxDocument& doc, const Args& args) {
  if (args.positional.size() < 3) {
    std::fputs(usage_text, stderr);
    return exit_failure;
  }
  auto number = parse_number(args.positional[1]);
  auto generation = parse_number(args.positional[2]);
  if (!number || !generation || !doc.xref) {
    std::fputs(usage_text, stderr);
    return exit_failure;
  }
  const syntax::ObjectId id{static_cast<std::int32_t>(*number), static_cast<std::int32_t>(*generation)};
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
  for (float v : *outputs) line += fmt::format("{}{:g}", line.empty() ? "" : " ", v);
  fmt::print("{}\n", line);
  return 0;
}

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
  if (auto id = syntax::syntax_read_reference(reader); id && doc.xref) {
    object = syntax::syntax_resolve_typed<syntax::SyntaxObject>(*doc.xref, *id, context);
  } else {
    object = syntax::syntax_read_object(reader, context);
  }
  auto caches = interpret::create_shared_caches();
  interpret::ColorSpaceHandle space = object ? interpret::new_color_space_lenient(*object, caches->objects.get()) : nullptr;
  if (!space) {
    fmt::print(stderr, "not a readable colour space: {}\n", text);
    return exit_failure;
  }
  interpret::InterpColor color;
  color.space = space;
  std::vector<float> values;
  if (!read_reals(args, 2, values)) return exit_failure;
  for (float v : values) color.components.push_back(v);
  auto rgba = interpret::convert_color_components(*space, values, 1);
  fmt::print("{} {}\n", interpret::color_family_name(space->family), space->component_count());
  if (!rgba) {
    fmt::print("no colour\n");
  } else {
    fmt::print("rgb {} {} {} alpha {}\n", interpret::to_byte((*rgba)[0]), interpret::to_byte((*rgba)[1]),
               interpret::to_byte((*rgba)[2]), interpret::to_byte((*rgba)[3]));
  }
  if (args.cmyk) {
    if (auto cmyk = interpret::color_to_cmyk(color)) {
      fmt::print("cmyk {:.4f} {:.4f} {:.4f} {:.4f}\n", (*cmyk)[0], (*cmyk)[1], (*cmyk)[2], (*cmyk)[3]);
    } else {
      fmt::print("no cmyk\n");
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto args = parse_args(argc, argv);
  if (!args || args->positional.empty()) {
    std::fputs(usage_text, stderr);
    return exit_failure;
  }
  auto bytes = base::read_file_bytes(args->positional[0], max_file_bytes);
  if (!bytes) {
    fmt::print(stderr, "cannot read {}: {}\n", args->positional[0], bytes.error().message());
    return exit_failure;
  }
  auto data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  const std::string password = args->password.value_or("");
  auto doc = syntax::syntax_pdf_open(data, syntax::as_bytes(password));
  if (!doc) {
    fmt::print(stderr, "{}\n", syntax::syntax_load_error_name(doc.error()));
    return exit_load_error;
  }
  if (args->command == "ops") {
    interpret::NullDevice device;
    return run_page(*doc, *args, device, true);
  }
  if (args->command == "calls") return print_calls(*doc, *args);
  if (args->command == "function") return print_function(*doc, *args);
  if (args->command == "color") return print_color(*doc, *args);
  std::fputs(usage_text, stderr);
  return exit_failure;
}
