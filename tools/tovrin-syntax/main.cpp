// tovrin-syntax: a developer tool over the render-side syntax layer. Prints
// what the layer reads from a file, in forms that outside tools can be
// compared with.
#include "base/command_line.hpp"
#include "tovrin-syntax/content_source.hpp"
#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/filters.hpp"
#include "tovrin-syntax/security_handler.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tovrin::syntax;

// 1 covers wrong usage, a file that can't be read and a command that fails; 2 is returned only
// when the file was read but syntax_pdf_open refused it, so a script can tell the two apart.
constexpr int exit_failure = 1;
constexpr int exit_load_error = 2;

const char* usage_text =
    "usage: tovrin-syntax COMMAND FILE [ARGS] [--password P]\n"
    "  pages FILE                 boxes, rotation and render size of every page\n"
    "  info FILE                  versions, document information and repair flags\n"
    "  stream FILE N [G] [--raw]  the decoded (or stored) data of a stream\n"
    "  ops FILE PAGE [--chunk N]  the operators of a page (from 1), one a line,\n"
    "                             the content read in chunks of N bytes\n";

// positional[0] is the file, so a command's own arguments start at index 1: in "stream FILE 12 0"
// the object number is positional[1] and the generation positional[2].
struct Args {
  std::string command;
  std::vector<std::string> positional;
  std::optional<std::string> password;
  bool raw = false;
  std::size_t chunk = 65536;
};

using tool_args::parse_number;

// Reading starts at index 2 because argv[1] is the command. None comes back for fewer than two
// arguments or a bad chunk size. The command name and a missing FILE aren't checked here; main
// does that, so it must test positional for empty before using it.
std::optional<Args> parse_args(int argc, char** argv) {
  if (argc < 3) return std::nullopt;
  Args args;
  args.command = argv[1];
  for (tool_args::Arguments a(argc, argv, 2); !a.done(); a.next()) {
    if (a.option("--password", 1)) {
      args.password = std::string(*a.take());
    } else if (a.option("--raw")) {
      args.raw = true;
    } else if (a.option("--chunk", 1)) {
      auto n = parse_number(*a.take());
      // Zero is refused along with text that isn't a number, and main then prints the usage text.
      if (!n || *n == 0) return std::nullopt;
      args.chunk = static_cast<std::size_t>(*n);
    } else {
      args.positional.emplace_back(a.current());
    }
  }
  return args;
}

// Null means that the file couldn't be opened. An empty file gives a non-null, empty buffer and
// goes on to syntax_pdf_open, so any complaint about it comes from there.
SyntaxData read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. istreambuf_iterator takes the bytes as they are, without skipping white space.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// Keeps each value on one line of plain ASCII: the bytes 41 5C 0A come out as A\x5c\x0a. The
// backslash is escaped too, or a literal \x0a in the value would look the same as an escaped line
// feed. An absent value is "-", a present but empty one is an empty string.
std::string bytes_text(const std::optional<std::vector<std::uint8_t>>& bytes) {
  if (!bytes) return "-";
  std::string out;
  for (std::uint8_t c : *bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  return out;
}

// The width of 3 in the zone hours includes the sign, so 2 prints as +02 and -5 as -05.
std::string date_text(const std::optional<SyntaxPdfDate>& d) {
  if (!d) return "-";
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} {:+03}:{:02}", d->year, d->month, d->day, d->hour,
                     d->minute, d->second, d->zone_hours, d->zone_minutes);
}

int print_pages(const SyntaxDocument& doc) {
  std::size_t n = 0;
  for (const SyntaxPage& page : doc.pages) {
    ++n;
    const SyntaxRect& m = page.media_box;
    SyntaxRect c;
    // The crop box is cut to the media box: media 0 0 612 792 with crop -10 700 600 900 gives 0
    // 700 600 792. The upper corner is then kept from falling below the lower one, so a crop box
    // wholly to the right, x from 700 to 800, gives x0 = x1 = 700 and not a negative width.
    c.x0 = std::max(page.crop_box.x0, m.x0);
    c.y0 = std::max(page.crop_box.y0, m.y0);
    c.x1 = std::max(std::min(page.crop_box.x1, m.x1), c.x0);
    c.y1 = std::max(std::min(page.crop_box.y1, m.y1), c.y0);
    // The size is computed from the page itself, not from the cut box above, so a change to the
    // clamping here doesn't alter the size printed.
    const auto [w, h] = page_render_size(page);
    // rotation counts quarter turns: 1 prints as 90, 3 as 270.
    fmt::print("page {} media {:.2f} {:.2f} {:.2f} {:.2f} crop {:.2f} {:.2f} {:.2f} {:.2f} rotate {} size {:.2f} {:.2f}\n",
               n, m.x0, m.y0, m.x1, m.y1, c.x0, c.y0, c.x1, c.y1, page.rotation * 90, w, h);
  }
  fmt::print("pages {}\n", n);
  return 0;
}

int print_info(const SyntaxDocument& doc) {
  fmt::print("header-version: {}\n", syntax_version_name(doc.header_version));
  fmt::print("catalog-version: {}\n", doc.xref->catalog_version ? syntax_version_name(*doc.xref->catalog_version) : "-");
  // Stands in when the file has no document information, so the same lines are printed either way
  // and outputs can be compared line by line. It must outlive info, which may refer to it.
  const SyntaxDocumentInfo empty;
  const SyntaxDocumentInfo& info = doc.xref->info ? *doc.xref->info : empty;
  fmt::print("title: {}\nauthor: {}\nsubject: {}\nkeywords: {}\ncreator: {}\nproducer: {}\n", bytes_text(info.title),
             bytes_text(info.author), bytes_text(info.subject), bytes_text(info.keywords), bytes_text(info.creator),
             bytes_text(info.producer));
  fmt::print("creation-date: {}\nmod-date: {}\n", date_text(info.creation_date), date_text(info.mod_date));
  fmt::print("encrypted: {}\n", doc.xref->security().is_none() ? "no" : "yes");
  fmt::print("rebuilt: {}\n", doc.xref->rebuilt() ? "yes" : "no");
  fmt::print("rebuilt-without-prev: {}\n", doc.rebuilt_without_prev ? "yes" : "no");
  fmt::print("optional-content: {}\n", doc.xref->has_oc_properties ? "yes" : "no");
  fmt::print("pages: {}\n", doc.pages.size());
  return 0;
}

int print_stream(const SyntaxDocument& doc, const Args& args) {
  if (args.positional.size() < 2) {
    std::fputs(usage_text, stderr);
    return exit_failure;
  }
  auto number = parse_number(args.positional[1]);
  // A missing generation means 0, but one that is given and doesn't parse leaves the optional
  // empty and leads to the usage text.
  auto generation = args.positional.size() > 2 ? parse_number(args.positional[2]) : std::optional<std::uint64_t>(0);
  if (!number || !generation) {
    std::fputs(usage_text, stderr);
    return exit_failure;
  }
  const ObjectId id{static_cast<std::int32_t>(*number), static_cast<std::int32_t>(*generation)};
  auto stream = syntax_resolve_typed<SyntaxStream>(*doc.xref, id, SyntaxContext(doc.xref));
  if (!stream) {
    fmt::print(stderr, "object {} {} is not a stream\n", id.number, id.generation);
    return exit_failure;
  }
  SyntaxJbig2Work jbig2{std::uint64_t{1} << 32, 0};
  // The two calls have similar names but differ: syntax_stream_decode serves --raw and has no
  // failure to handle here, while syntax_stream_decoded_bytes can fail in a filter. On such a
  // failure nothing has been written to stdout.
  if (args.raw) {
    const SyntaxStreamBytes bytes = syntax_stream_decode(*stream);
    if (bytes.size() > 0) std::fwrite(bytes.view().data(), 1, bytes.size(), stdout);
    return 0;
  }
  auto decoded = syntax_stream_decoded_bytes(*stream, &jbig2);
  if (!decoded) {
    fmt::print(stderr, "the stream's {} filter failed\n",
               decoded.error() == SyntaxDecodeFailure::ImageCodec ? "image" : "data");
    return exit_failure;
  }
  if (decoded->size() > 0) std::fwrite(decoded->view().data(), 1, decoded->size(), stdout);
  return 0;
}

int print_ops(const SyntaxDocument& doc, const Args& args) {
  auto page = args.positional.size() > 1 ? parse_number(args.positional[1]) : std::nullopt;
  // Catches a missing, unreadable, zero or too large page number before the subtraction below.
  // With 3 pages, 3 reads pages[2]; 0 would wrap around to a huge index.
  if (!page || *page == 0 || *page > doc.pages.size()) {
    fmt::print(stderr, "there is no page {}\n", args.positional.size() > 1 ? args.positional[1] : "");
    return exit_failure;
  }
  PageContentSource source = page_contents_bytes(doc.pages[*page - 1]);
  std::string out;
  // An unrecognized operator is printed as the parser's token, since it has no name of its own;
  // the others go by syntax_op_name. The result is false when an operation didn't fit.
  const bool whole = parse_content_in_chunks(source, args.chunk, [&](const SyntaxOperation& op, const SyntaxContentParser& parser) {
    if (op.kind == SyntaxOpKind::Unrecognized) {
      out += parser.operator_token().value_or("");
    } else {
      out += syntax_op_name(op.kind);
    }
    out.push_back('\n');
  });
  // Written before the result is checked, so a run that stops early still shows the operators
  // found up to that point, and then exits with 1.
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (!whole) {
    std::fputs("an operation is too long to hold\n", stderr);
    return exit_failure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The option names and their value counts mirror those in parse_args; an option added there
  // belongs in this list too.
  if (auto answer = base::answer_usage(argc, argv, usage_text,
                                       {{"--password", 1}, {"--raw"}, {"--chunk", 1}}))
    return *answer;
  auto args = parse_args(argc, argv);
  if (!args || args->positional.empty()) {
    std::fputs(usage_text, stderr);
    return exit_failure;
  }
  SyntaxData data = read_file(args->positional[0]);
  if (!data) {
    fmt::print(stderr, "cannot read {}\n", args->positional[0]);
    return exit_failure;
  }
  const std::string password = args->password.value_or("");
  auto doc = syntax_pdf_open(data, as_bytes(password));
  if (!doc) {
    fmt::print(stderr, "{}\n", syntax_load_error_name(doc.error()));
    return exit_load_error;
  }
  // The command name is first compared here, after the file has been opened, so a misspelled
  // command on an unreadable file reports the file and not the usage.
  if (args->command == "pages") return print_pages(*doc);
  if (args->command == "info") return print_info(*doc);
  if (args->command == "stream") return print_stream(*doc, *args);
  if (args->command == "ops") return print_ops(*doc, *args);
  std::fputs(usage_text, stderr);
  return exit_failure;
}
