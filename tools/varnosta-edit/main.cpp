// varnosta-edit: a developer tool over the page text that editing reads:
// runs, lines and paragraphs of a page, the text of a document, and the
// writing mode of a font's encoding.
#include "added_commands.hpp"
#include "base/command_line.hpp"
#include "colour_commands.hpp"
#include "edit_commands.hpp"
#include "object_commands.hpp"
#include "font_commands.hpp"
#include "hairline_commands.hpp"
#include "delete_command.hpp"
#include "image_edit_command.hpp"
#include "edit/page_edit_records.hpp"
#include "image_commands.hpp"
#include "mark_commands.hpp"
#include "paste_commands.hpp"
#include "rewrite_commands.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// Shared by usage mistakes and failed commands: fail and usage both return it, and print returns 0
// on success, so the code alone doesn't tell the two kinds of failure apart.
constexpr int exit_error = 2;

// Adjacent literals are joined without a break, so each line needs its own newline escape. The
// text serves usage, on a mistake, and base::answer_usage in main. Nothing ties it to the dispatch
// below: a command or option added in the code has to be written here by hand as well.
const char* usage_text =
    "usage: varnosta-edit COMMAND ARGS [--password P]\n"
    "  runs FILE PAGE             the page's text runs, one JSON object a line\n"
    "  lines FILE PAGE            the page's text lines, one JSON object a line\n"
    "  paragraphs FILE PAGE       the page's paragraphs, one JSON object a line\n"
    "  text FILE [--pages A-B]    the paragraphs' text, a blank line between, a form feed a page\n"
    "  encoding FILE PAGE NAME    the writing mode of the page's font NAME\n"
    "  shape FILE PAGE NAME TEXT  TEXT shaped for the page's font NAME (road, glyphs, advance)\n"
    "  fill FILE PAGE             the page's leading white fill, if any\n"
    "  hairlines FILE PAGE MIN TARGET OUT\n"
    "                             strokes thinner than MIN widened to TARGET; the file written to OUT\n"
    "  marks TEMPLATE PAGE COUNT BATES YYYY-MM-DD\n"
    "                             the header or footer template filled for a page\n"
    "  placed FILE                per page the Contents' mark kinds, wrap pairs and nesting verdict\n"
    "  remove-marks FILE KIND OUT the marks of KIND (HeaderFooter, Watermark, Background, PrinterMarks)\n"
    "                             taken off every page; the file written to OUT\n"
    "  place FILE PAGE KIND CONTENT OUT\n"
    "                             CONTENT placed on top of the page under KIND; the file written to OUT\n"
    "  printer-marks FILE OUT [--pages L] [--crop] [--bleed] [--registration] [--bars] [--info P S]\n"
    "                [--weight W] [--room R] [--replace]\n"
    "                             printer marks on the pages of L (1,3-5; all when absent), the boxes\n"
    "                             enlarged by at least R points where the marks need room; the file\n"
    "                             written to OUT\n"
    "  images FILE PAGE           the page's image and artwork placements, one JSON object a line\n"
    "  image FILE PAGE N OP [ARGS] OUT\n"
    "                             placement N edited: transform A B C D E F (page space), crop X0 Y0 X1 Y1,\n"
    "                             uncrop, replace PICTURE, delete, front, back, forward, backward,\n"
    "                             ungroup; the file written to OUT\n"
    "  drawings FILE PAGE         the page's drawings (from 0), one JSON object a line\n"
    "  move-drawings FILE PAGE I,J,... DX DY OUT\n"
    "                             the drawings moved by DX, DY in page space; the file written to OUT\n"
    "  colours FILE OUT --target gray|rgb|cmyk [--pages L] [--images] [--annotations] [--pure-black]\n"
    "                             the colours of the pages of L (all when absent) converted, with images\n"
    "                             and comment appearances when asked; the four counts; the file written\n"
    "                             to OUT\n"
    "  extract-records FILE PAGE  the page's text and image records for extraction, one JSON object a line\n"
    "  fallback-line TEXT OUT [--serif] [--bold]\n"
    "                             a page showing TEXT in Type 3 fallback fonts; the file written to OUT\n"
    "  breaks TEXT                TEXT's line-break opportunities, then its Unicode line breaks (bytes)\n"
    "  load-font FILE PAGE FONT OUT\n"
    "                             the font file FONT loaded into the page; the file written to OUT\n"
    "  rewrite FILE PAGE PARA TEXT OUT [--request JSON]\n"
    "                             paragraph PARA's text replaced by TEXT as the editor's \"Edit text\" does it\n"
    "                             (JSON: the request's fields; ranges and sources lists of objects with\n"
    "                             byte offsets start and end); prints the notice; the file written to OUT\n"
    "  grouped FILE PAGE OUT      the page's grouped text prepared for editing; the report as JSON;\n"
    "                             the file written to OUT\n"
    "  edit-line FILE PAGE LINE TEXT OUT\n"
    "                             line LINE (from 1, as `lines` lists them) retyped as TEXT; prints the\n"
    "                             name of the font the edit added, if any; the file written to OUT\n"
    "  paste SRC SRCPAGE FILE PAGE DX DY OUT\n"
    "                             the whole of page SRCPAGE of SRC pasted onto page PAGE moved by DX, DY\n"
    "                             points (SRC may be FILE itself); the file written to OUT\n"
    "  added FILE                 the added text boxes and images, one JSON object a line\n"
    "  add-text FILE PAGE X0 Y0 X1 Y1 TEXT OUT [--size S] [--family helvetica|times|courier] [--bold]\n"
    "           [--italic] [--align left|centre|right|justify]\n"
    "                             a text box in the box (display space); the file written to OUT\n"
    "  add-image FILE PAGE PICTURE OUT [--rect X0 Y0 X1 Y1]\n"
    "                             the picture in the box, or fitted on the page; the file written to OUT\n"
    "  delete-added FILE PAGE N OUT\n"
    "                             added item N of the page taken off; the file written to OUT\n"
    "  resave FILE OUT            FILE saved once through an engine session with no edit (an\n"
    "                             empty batch: the save an edit makes, with nothing changed)\n"
    "  objects FILE PAGE          the page's objects for group selection (PAGE from 1), one JSON\n"
    "                             object a line: kind, index, label, text, box\n"
    "  flatten FILE OUT [--comments] [--fields] [--fill-sign] [--pages LIST]\n"
    "                             comments, form fields or Fill & Sign items drawn into the pages\n"
    "                             (all, or LIST such as 1,3-5) and taken off; prints the number drawn\n"
    "  move-objects FILE OUT PAGE DX DY KIND:INDEX...\n"
    "                             the listed objects moved together by (DX, DY) points; nothing\n"
    "                             written when any of them can't be moved\n"
    "  fix-hairlines FILE OUT --threshold T --width W [--type3] [--patterns] [PAGE...]\n"
    "                             strokes thinner than T points drawn W points wide on the pages\n"
    "                             (from 1; all when none), with the forms they draw, and on request\n"
    "                             Type 3 glyphs and tiling patterns; prints the report as JSON\n"
    "  export-objects FILE [--no-images] [--images DIR]\n"
    "                             every page's export record (text items, images, ruled lines,\n"
    "                             background) as JSON; with DIR each image written there once\n"
    "  edit-image FILE PAGE N MODE [ARGS] OUT\n"
    "                             image N (from 1, as `images` lists them) changed as the editor does\n"
    "                             it: move X0 Y0 X1 Y1, turn QUARTERS, rotate DEGREES, flip h|v,\n"
    "                             crop X0 Y0 X1 Y1, uncrop, replace PICTURE, transform A B C D E F,\n"
    "                             front, back, forward, backward, delete, ungroup; the file written to OUT\n"
    "  delete FILE PAGE KIND:INDEX,... OUT\n"
    "                             the listed objects (as `objects` lists them) removed together; the\n"
    "                             file written to OUT\n";

// Adds the newline itself, so messages are passed without one. Returning the exit code lets a
// caller report and leave in one statement; in the functions that return std::optional<int> it
// becomes an engaged result, which run takes as the command having been handled.
int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return exit_error;
}

int usage() {
  std::fputs(usage_text, stderr);
  return exit_error;
}

// Ends a command by turning its result into output and an exit code. The text is written by its
// length, not as a C string, so a zero byte doesn't cut it short. No newline is added, so a
// command's text has to carry its own. An empty text is a success that prints nothing.
int print(const std::expected<std::string, std::string>& out) {
  if (!out) return fail(out.error());
  std::fwrite(out->data(), 1, out->size(), stdout);
  return 0;
}

// The whole text has to be a decimal number: from_chars stops at the first character it can't use
// and the end check refuses what is left, so `12x` gives none. An empty text, a sign, a leading
// blank and a value above 64 bits give none as well. Zero passes, so callers that subtract 1 test
// for it first.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Reads the file whole, then opens it with the password or with no credentials. The two failures
// have different messages: an unreadable file names the path, a document that doesn't open carries
// the text of the open error.
std::expected<pdf::CosDocument, std::string> open_file(const std::string& path, const std::optional<std::string>& password) {
  // Binary mode keeps the bytes as they are; text mode would translate line ends on Windows and
  // shift the byte offsets a PDF's cross-reference table holds.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read {}", path));
  // The extra parentheses round the first iterator keep this a variable: without them C++ would
  // read the line as the declaration of a function named bytes.
  pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(bytes)),
                                     password ? pdf::SecurityCredentials::with_password(*password)
                                              : pdf::SecurityCredentials::none());
  if (!document) return std::unexpected(document.error().text());
  return std::move(*document);
}

// The same whole-text rule as parse_number, for decimals: `-2.5` and `1e3` are read, while `12pt`,
// `+5` and an empty text give none. from_chars ignores the locale, so a decimal comma is refused
// whatever the system's language.
std::optional<double> parse_real(const std::string& text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// "1,3-5" as indices from 0, in the order written.
std::optional<std::vector<std::uint64_t>> parse_page_list(const std::string& text) {
  // For `1,3-5` the first round takes `1` and pushes 0, the second takes `3-5` and pushes 2, 3 and
  // 4. A page named twice is kept twice.
  std::vector<std::uint64_t> pages;
  std::size_t at = 0;
  // The test is <= so that an empty item at the end is still looked at: after `1,` at is 2, equal
  // to the size, the item is empty and the whole list is refused. With no trailing comma at ends
  // one past the size and the loop stops. An empty text is refused by the same route.
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string_view item = std::string_view(text).substr(at, comma - at);
    const std::size_t dash = item.find('-');
    // Without a dash, substr(0, npos) is the whole item and b repeats a, so `4` is the range 4 to
    // 4. Only the first dash splits: `3-5-7` leaves `5-7` for b, which parse_number refuses.
    const auto a = parse_number(item.substr(0, dash));
    const auto b = dash == std::string_view::npos ? a : parse_number(item.substr(dash + 1));
    // Page 0 would wrap round in the p - 1 below. A backward range such as `5-3` is refused, not
    // swapped, and testing *b < *a first keeps *b - *a from wrapping. The limit holds for one
    // item, not for the list: a single range may span at most 1000001 pages.
    if (!a || !b || *a == 0 || *b < *a || *b - *a > 1000000) return std::nullopt;
    for (std::uint64_t p = *a; p <= *b; ++p) pages.push_back(p - 1);
    at = comma + 1;
  }
  return pages;
}

// Gives the bytes as they stand, without opening them as a document the way open_file does.
// resave, add-text, add-image and delete-added pass them on together with the path.
std::expected<pdf::SharedBuffer, std::string> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read {}", path));
  return std::make_shared<const pdf::ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The commands of added text boxes and images; none for others.
std::optional<int> added_command(const std::vector<std::string>& args) {
  // An engaged result, even an error code, tells run that the command was handled here; none sends
  // it on to the next function. So each path after the name check has to return an int, or a
  // failed command would be tried again as a general one.
  if (args.empty()) return std::nullopt;
  const std::string& command = args[0];
  if (command != "added" && command != "add-text" && command != "add-image" && command != "delete-added" &&
      command != "resave") {
    return std::nullopt;
  }
  std::optional<std::string> password;
  edit::AddedText text;
  std::optional<std::array<double, 4>> rect;
  std::vector<std::string> rest;
  // Options may stand anywhere after the command name. What isn't one lands in rest in order, so
  // positions are counted in rest, not in args. An option lacking its value, such as `--size` at
  // the very end, fails its test and counts as a plain argument too.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--password" && has_value) {
      password = args[++i];
    } else if (a == "--size" && has_value) {
      // ++i steps onto the value before it is read, so args[i] in the message is the value, and
      // the loop's own ++i then goes past it. The other option loops work the same way.
      const auto size = parse_real(args[++i]);
      if (!size) return fail(fmt::format("--size takes a number of points, not {}", args[i]));
      text.size = *size;
    } else if (a == "--family" && has_value) {
      const std::string& family = args[++i];
      if (family == "helvetica") {
        text.family = edit::standard_family::helvetica;
      } else if (family == "times") {
        text.family = edit::standard_family::times;
      } else if (family == "courier") {
        text.family = edit::standard_family::courier;
      } else {
        // A misspelt family or alignment ends the command before a file is read; neither falls
        // back to a default.
        return fail(fmt::format("unknown family {}", family));
      }
    } else if (a == "--align" && has_value) {
      const std::string& align = args[++i];
      if (align == "left") {
        text.align = edit::TextAlign::Left;
      } else if (align == "centre") {
        text.align = edit::TextAlign::Centre;
      } else if (align == "right") {
        text.align = edit::TextAlign::Right;
      } else if (align == "justify") {
        text.align = edit::TextAlign::Justify;
      } else {
        return fail(fmt::format("unknown alignment {}", align));
      }
    } else if (a == "--bold") {
      text.bold = true;
    } else if (a == "--italic") {
      text.italic = true;
    } else if (a == "--rect" && i + 4 < args.size()) {
      // The test above needs four more arguments after --rect, so the four steps of ++i stay
      // inside args. rect is set only once all four have parsed; left empty, it tells
      // add_image_command that no box was given.
      std::array<double, 4> box{};
      for (double& v : box) {
        const auto value = parse_real(args[++i]);
        if (!value) return fail(fmt::format("--rect takes four numbers, not {}", args[i]));
        v = *value;
      }
      rect = box;
    } else {
      rest.push_back(a);
    }
  }
  if (command == "added") {
    if (rest.size() != 1) return usage();
    auto document = open_file(rest[0], password);
    if (!document) return fail(document.error());
    return print(edit_tool::added_json(*document));
  }
  // Stands after `added`, which opens the document here and can use the password. The four
  // commands below pass on raw bytes, so a password would be dropped without a word if it weren't
  // refused.
  if (password) return fail("the editing commands take files without a password");
  if (command == "resave") {
    if (rest.size() != 2) return usage();
    auto file = read_bytes(rest[0]);
    if (!file) return fail(file.error());
    return print(edit_tool::resave_command(rest[0], *file, rest[1]));
  }
  // Counted with the options taken out: FILE PAGE X0 Y0 X1 Y1 TEXT OUT is 8, and both FILE PAGE
  // PICTURE OUT and FILE PAGE N OUT are 4. The exact match is what makes the fixed indices into
  // rest below valid.
  const std::size_t wanted = command == "add-text" ? 8 : 4;
  if (rest.size() != wanted) return usage();
  const auto page = parse_number(rest[1]);
  if (!page) return fail(fmt::format("invalid page number {}", rest[1]));
  auto file = read_bytes(rest[0]);
  if (!file) return fail(file.error());
  if (command == "add-text") {
    for (std::size_t k = 0; k < 4; ++k) {
      const auto value = parse_real(rest[2 + k]);
      if (!value) return fail(fmt::format("the box takes four numbers, not {}", rest[2 + k]));
      text.rect[k] = *value;
    }
    text.text = rest[6];
    return print(edit_tool::add_text_command(rest[0], *file, *page, text, rest[7]));
  }
  if (command == "add-image") {
    return print(edit_tool::add_image_command(rest[0], *file, *page, rest[2], rect, rest[3]));
  }
  const auto item = parse_number(rest[2]);
  if (!item) return fail(fmt::format("invalid item number {}", rest[2]));
  return print(edit_tool::delete_added_command(rest[0], *file, *page, *item, rest[3]));
}

int printer_marks(const std::vector<std::string>& args) {
  std::optional<std::string> password;
  std::optional<std::vector<std::uint64_t>> pages;
  edit::PrinterMarkSettings settings;
  // Set whatever the default is, so that crop marks are asked for only by --crop.
  settings.crop_marks = false;
  bool replace = false;
  std::vector<std::string> rest;
  // Starts at 0, not at 1 as in flatten or colours, so the command name stays in rest:
  // `printer-marks in.pdf out.pdf` gives 3 entries, with FILE at rest[1] and OUT at rest[2].
  // Changing the start would shift both and upset the count check.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--password" && has_value) {
      password = args[++i];
    } else if (a == "--pages" && has_value) {
      pages = parse_page_list(args[++i]);
      if (!pages) return fail(fmt::format("invalid page list {}", args[i]));
    } else if (a == "--crop") {
      settings.crop_marks = true;
    } else if (a == "--bleed") {
      settings.bleed_marks = true;
    } else if (a == "--registration") {
      settings.registration_marks = true;
    } else if (a == "--bars") {
      settings.colour_bars = true;
    } else if (a == "--replace") {
      replace = true;
    } else if (a == "--info" && i + 2 < args.size()) {
      settings.page_information = true;
      settings.info_prefix = args[++i];
      settings.info_suffix = args[++i];
    } else if ((a == "--weight" || a == "--room") && has_value) {
      const auto value = parse_real(args[++i]);
      if (!value) return fail(fmt::format("{} takes a number of points, not {}", a, args[i]));
      if (a == "--weight") {
        settings.line_weight = *value;
      } else {
        // A switch is set as well as the amount, so `--room 0` still asks for room, with 0 points
        // as the least.
        settings.make_room = true;
        settings.room = *value;
      }
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 3) return usage();
  auto document = open_file(rest[1], password);
  if (!document) return fail(document.error());
  return print(edit_tool::add_printer_marks(*document, pages, settings, replace, rest[2]));
}

// flatten FILE OUT [--comments] [--fields] [--fill-sign] [--pages LIST]
int flatten(const std::vector<std::string>& args) {
  std::optional<std::string> password;
  // Stays empty without --pages and is passed on as an optional, so a missing list can be told
  // from a given one. The numbers in it already count from 0.
  std::optional<std::vector<std::uint64_t>> pages;
  bool comments = false, fields = false, fill_sign = false;
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--password" && has_value) {
      password = args[++i];
    } else if (a == "--pages" && has_value) {
      pages = parse_page_list(args[++i]);
      if (!pages) return fail(fmt::format("invalid page list {}", args[i]));
    } else if (a == "--comments") {
      comments = true;
    } else if (a == "--fields") {
      fields = true;
    } else if (a == "--fill-sign") {
      fill_sign = true;
    } else {
      rest.push_back(a);
    }
  }
  // --fill-sign can't be joined with the other two, while --comments and --fields can go together.
  // Giving none of the three passes this check, and flatten_command then gets three falses.
  if (rest.size() != 2 || (fill_sign && (comments || fields))) return usage();
  auto document = open_file(rest[0], password);
  if (!document) return fail(document.error());
  return print(edit_tool::flatten_command(*document, pages, comments, fields, fill_sign, rest[1]));
}

// fix-hairlines FILE OUT --threshold T --width W [--type3] [--patterns] [PAGE...]
int fix_hairlines(const std::vector<std::string>& args) {
  std::optional<std::string> password;
  // Both start empty because neither has a default here: the check after the loop refuses the
  // command when one is missing, which also makes the two dereferences after it valid.
  std::optional<double> threshold, width;
  edit::HairlineOptions options;
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--password" && has_value) {
      password = args[++i];
    } else if ((a == "--threshold" || a == "--width") && has_value) {
      const auto value = parse_real(args[++i]);
      if (!value) return fail(fmt::format("{} takes a number of points, not {}", a, args[i]));
      (a == "--threshold" ? threshold : width) = *value;
    } else if (a == "--type3") {
      options.type3_glyphs = true;
    } else if (a == "--patterns") {
      options.tiling_patterns = true;
    } else {
      rest.push_back(a);
    }
  }
  // rest holds FILE, OUT and then the pages, so 2 is the least. `fix-hairlines a.pdf b.pdf 2 4
  // --threshold 0.3 --width 0.5` puts 1 and 3 into pages.
  if (rest.size() < 2 || !threshold || !width) return usage();
  options.threshold = *threshold;
  options.width = *width;
  std::vector<std::uint64_t> pages;
  // Pages are single numbers here, not a list for parse_page_list, so `3-5` is refused as one bad
  // number. With no pages named the vector stays empty.
  for (std::size_t i = 2; i < rest.size(); ++i) {
    const auto page = parse_number(rest[i]);
    if (!page || *page == 0) return fail(fmt::format("invalid page number {}", rest[i]));
    pages.push_back(*page - 1);
  }
  auto document = open_file(rest[0], password);
  if (!document) return fail(document.error());
  return print(edit_tool::fix_hairlines_command(*document, pages, options, rest[1]));
}

// export-objects FILE [--no-images] [--images DIR]
int export_objects(const std::vector<std::string>& args) {
  std::optional<std::string> password, image_dir;
  bool include_images = true;
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--password" && has_value) {
      password = args[++i];
    } else if (a == "--images" && has_value) {
      image_dir = args[++i];
    } else if (a == "--no-images") {
      include_images = false;
    } else {
      rest.push_back(a);
    }
  }
  // A directory for the images contradicts --no-images, so the pair is refused instead of letting
  // one of them win.
  if (rest.size() != 1 || (image_dir && !include_images)) return usage();
  auto document = open_file(rest[0], password);
  if (!document) return fail(document.error());
  return print(edit_tool::export_objects_json(*document, include_images, image_dir));
}

// colours FILE OUT --target T [--pages L] [--images] [--annotations] [--pure-black]
int colours(const std::vector<std::string>& args) {
  std::optional<std::string> password;
  std::optional<std::vector<std::uint64_t>> pages;
  std::optional<edit::ColourTarget> target;
  edit::ColourConversionOptions options;
  // Images are left out unless --images is given, whatever the options' own default. The three
  // plain flags share one branch further down, where a nested conditional picks the member to set.
  // Its last arm, pure_black, would also take a flag added to that branch's test without an arm of
  // its own.
  options.convert_images = false;
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "--password" && has_value) {
      password = args[++i];
    } else if (a == "--pages" && has_value) {
      pages = parse_page_list(args[++i]);
      if (!pages) return fail(fmt::format("invalid page list {}", args[i]));
    } else if (a == "--target" && has_value) {
      const std::string& t = args[++i];
      if (t == "gray" || t == "grey") {
        target = edit::ColourTarget::Gray;
      } else if (t == "rgb") {
        target = edit::ColourTarget::Rgb;
      } else if (t == "cmyk") {
        target = edit::ColourTarget::Cmyk;
      } else {
        return fail(fmt::format("--target takes gray, rgb or cmyk, not {}", t));
      }
    } else if (a == "--images" || a == "--annotations" || a == "--pure-black") {
      (a == "--images" ? options.convert_images : a == "--annotations" ? options.convert_annotations
                                                                        : options.pure_black) = true;
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() != 2 || !target) return usage();
  options.target = *target;
  auto document = open_file(rest[0], password);
  if (!document) return fail(document.error());
  return print(edit_tool::convert_colours_command(*document, pages, options, rest[1]));
}

// The commands of the fonts and breaks of rewritten text; none for others.
std::optional<int> font_command(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  const std::string& command = args[0];
  if (command == "fallback-line") {
    bool serif = false, bold = false;
    std::vector<std::string> rest;
    // fallback-line opens no document, so this loop doesn't know --password; the word would land
    // in rest and upset the count of TEXT and OUT.
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--serif") {
        serif = true;
      } else if (args[i] == "--bold") {
        bold = true;
      } else {
        rest.push_back(args[i]);
      }
    }
    if (rest.size() != 2) return usage();
    return print(edit_tool::fallback_line(rest[0], serif, bold, rest[1]));
  }
  if (command == "breaks") {
    if (args.size() != 2) return usage();
    return print(edit_tool::break_offsets(args[1]));
  }
  if (command == "load-font") {
    std::optional<std::string> password;
    std::vector<std::string> rest;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--password" && i + 1 < args.size()) {
        password = args[++i];
      } else {
        rest.push_back(args[i]);
      }
    }
    // FILE PAGE FONT OUT. The page number is parsed before the document is opened, so a mistyped
    // one is reported without reading the file.
    if (rest.size() != 4) return usage();
    const auto page = parse_number(rest[1]);
    if (!page) return fail(fmt::format("invalid page number {}", rest[1]));
    auto document = open_file(rest[0], password);
    if (!document) return fail(document.error());
    return print(edit_tool::load_font(*document, *page, rest[2], rest[3]));
  }
  return std::nullopt;
}

// The editor's two text edits, through an engine session; none for others.
std::optional<int> text_edit_command(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  // These commands get args whole, with the command name at index 0 and no options taken out, so
  // their indices are one higher than in a rest that starts after the name:
  // edit_image_through_engine finds FILE at 1.
  if (args[0] == "rewrite") return print(edit_tool::rewrite_command(args));
  if (args[0] == "grouped") return print(edit_tool::grouped_command(args));
  if (args[0] == "edit-line") return print(edit_tool::edit_line_command(args));
  if (args[0] == "edit-image") return print(edit_tool::edit_image_through_engine(args));
  if (args[0] == "delete") return print(edit_tool::delete_content_command(args));
  if (args[0] == "paste") return print(edit_tool::paste_command(args));
  return std::nullopt;
}

int run(std::vector<std::string> args) {
  // These functions come before the loop below because they read options it doesn't know, such as
  // --size or --serif, which it would put into rest as plain arguments. The first engaged result
  // is the exit code.
  if (const auto ran = font_command(args)) return *ran;
  if (const auto ran = text_edit_command(args)) return *ran;
  if (const auto ran = added_command(args)) return *ran;
  if (!args.empty() && args[0] == "printer-marks") return printer_marks(args);
  if (!args.empty() && args[0] == "colours") return colours(args);
  if (!args.empty() && args[0] == "export-objects") return export_objects(args);
  if (!args.empty() && args[0] == "flatten") return flatten(args);
  if (!args.empty() && args[0] == "fix-hairlines") return fix_hairlines(args);
  // From here on the command name is rest[0], found after the options are taken out, so the loop
  // also takes `--password P runs a.pdf 1`. The commands above are matched on args[0] and need
  // their name first.
  std::optional<std::string> password;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> pages;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password" && i + 1 < args.size()) {
      password = args[++i];
    } else if (args[i] == "--pages" && i + 1 < args.size()) {
      const std::string& range = args[++i];
      const std::size_t dash = range.find('-');
      // `3-5` gives the pair 3, 5 and `4` gives 4, 4. Unlike parse_page_list this reads a single
      // range, without commas, and keeps the numbers counting from 1.
      const auto a = parse_number(std::string_view(range).substr(0, dash));
      const auto b = dash == std::string::npos ? a : parse_number(std::string_view(range).substr(dash + 1));
      if (!a || !b || *a == 0 || *b < *a) return fail(fmt::format("invalid page range {}", range));
      pages = std::pair{*a, *b};
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() < 2) return usage();
  const std::string& command = rest[0];
  if (command == "marks") {
    // No document is opened for `marks`; the five words after the name go on as text, unparsed
    // here.
    if (rest.size() != 6 || pages) return usage();
    return print(edit_tool::mark_text(rest[1], rest[2], rest[3], rest[4], rest[5]));
  }
  if (command == "text") {
    if (rest.size() != 2) return usage();
    auto document = open_file(rest[1], password);
    if (!document) return fail(document.error());
    return print(edit_tool::document_text(*document, pages));
  }
  // Among the commands of this loop only `text` uses the range, so it is handled above this line;
  // for the others a given --pages is refused instead of being ignored. A new command that needs
  // the range has to go before it.
  if (pages) return usage();
  // From here on each test joins a name with its count of arguments. A known command with a wrong
  // count matches none of them and ends, like an unknown one, in the usage text at the bottom.
  if (command == "extract-records" && rest.size() == 3) {
    const auto page = parse_number(rest[2]);
    if (!page) return fail(fmt::format("invalid page number {}", rest[2]));
    auto document = open_file(rest[1], password);
    if (!document) return fail(document.error());
    return print(edit_tool::extract_records_json(*document, *page));
  }
  if (command == "objects" && rest.size() == 3) {
    const auto page = parse_number(rest[2]);
    // objects_json gets the page less 1, so 0 has to be refused here: the unsigned subtraction
    // would wrap to the largest value. The other commands in this chain pass the number on as
    // typed.
    if (!page || *page == 0) return fail(fmt::format("invalid page number {}", rest[2]));
    auto document = open_file(rest[1], password);
    if (!document) return fail(document.error());
    return print(edit_tool::objects_json(*document, *page - 1));
  }
  // Seven entries are the name, FILE, OUT, PAGE, DX, DY and at least one KIND:INDEX. OUT stands
  // right after FILE, not last as in `move-drawings`, which leaves the end open for any number of
  // keys.
  if (command == "move-objects" && rest.size() >= 7) {
    const auto page = parse_number(rest[3]);
    const auto dx = parse_real(rest[4]), dy = parse_real(rest[5]);
    if (!page) return fail(fmt::format("invalid page number {}", rest[3]));
    if (!dx || !dy) return fail("the move takes two numbers of points");
    auto document = open_file(rest[1], password);
    if (!document) return fail(document.error());
    const std::vector<std::string> keys(rest.begin() + 6, rest.end());
    return print(edit_tool::move_objects_command(*document, *page, *dx, *dy, keys, rest[2]));
  }
  if ((command == "images" || command == "drawings") && rest.size() == 3) {
    const auto page = parse_number(rest[2]);
    if (!page) return fail(fmt::format("invalid page number {}", rest[2]));
    auto document = open_file(rest[1], password);
    if (!document) return fail(document.error());
    return print(command == "images" ? edit_tool::images_json(*document, *page)
                                     : edit_tool::drawings_json(*document, *page));
  }
  if (command == "image" && rest.size() >= 6) {
    const auto page = parse_number(rest[2]);
    const auto image = parse_number(rest[3]);
    if (!page || !image) return fail(fmt::format("invalid page or image number {} {}", rest[2], rest[3]));
    auto document = open_file(rest[1], password);
    if (!document) return fail(document.error());
    // Cuts out what stands between N and OUT: for `image a.pdf 2 1 crop 0 0 50 40 b.pdf` rest has
    // 10 entries and operation is crop, 0, 0, 50, 40. With at least six entries operation can't be
    // empty.
    const std::vector<std::string> operation(rest.begin() + 4, rest.end() - 1);
    return print(edit_tool::edit_image_command(*document, *page, *image, operation, rest.back()));
  }
  if (command == "move-drawings" && rest.size() == 7) {
    const auto page = parse_number(rest[2]);
    // Negative offsets such as `-5` arrive as plain arguments, since the loop above takes out only
    // --password and --pages. The list in rest[3] goes on as text.
    const auto dx = parse_real(rest[4]), dy = parse_real(rest[5]);
    if (!page) return fail(fmt::format("invalid page number {}", rest[2]));
    if (!dx || !dy) return fail("the move takes two numbers of points");
    auto document = open_file(rest[1], password);
    if (!document) return fail(document.error());
    return print(edit_tool::move_drawings_command(*document, *page, rest[3], *dx, *dy, rest[6]));
  }
  if ((command == "placed" && rest.size() == 2) || (command == "remove-marks" && rest.size() == 4)) {
    auto document = open_file(rest[1], password);
    if (!document) return fail(document.error());
    if (command == "placed") return print(edit_tool::placed_json(*document));
    return print(edit_tool::remove_marks(*document, rest[2], rest[3]));
  }
  if (command == "place" && rest.size() == 6) {
    const auto page = parse_number(rest[2]);
    if (!page) return fail(fmt::format("invalid page number {}", rest[2]));
    auto document = open_file(rest[1], password);
    if (!document) return fail(document.error());
    return print(edit_tool::place_content(*document, *page, rest[3], rest[4], rest[5]));
  }
  // The condition below ties three entries to these names and four to `encoding`, so after the
  // three returns inside only `encoding` is left, and rest[3], the font name, exists.
  const bool page_command = command == "runs" || command == "lines" || command == "paragraphs";
  if ((page_command && rest.size() == 3) || (command == "encoding" && rest.size() == 4)) {
    const auto page = parse_number(rest[2]);
    if (!page) return fail(fmt::format("invalid page number {}", rest[2]));
    auto document = open_file(rest[1], password);
    if (!document) return fail(document.error());
    if (command == "runs") return print(edit_tool::runs_json(*document, *page));
    if (command == "lines") return print(edit_tool::lines_json(*document, *page));
    if (command == "paragraphs") return print(edit_tool::paragraphs_json(*document, *page));
    return print(edit_tool::font_encoding(*document, *page, rest[3]));
  }
  // Each name has its own count, so the indices used inside are valid for it; past the `shape` and
  // `fill` returns only `hairlines` is left.
  if ((command == "shape" && rest.size() == 5) || (command == "fill" && rest.size() == 3) ||
      (command == "hairlines" && rest.size() == 6)) {
    const auto page = parse_number(rest[2]);
    if (!page) return fail(fmt::format("invalid page number {}", rest[2]));
    auto document = open_file(rest[1], password);
    if (!document) return fail(document.error());
    if (command == "shape") return print(edit_tool::shape_json(*document, *page, rest[3], rest[4]));
    if (command == "fill") return print(edit_tool::fill_json(*document, *page));
    const auto width = [](const std::string& text) -> std::optional<double> {
      double v = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
      return v;
    };
    const auto min = width(rest[3]), target = width(rest[4]);
    if (!min || !target) return fail("the hairline widths must be numbers of points, above 0");
    // The qualified name matters: this is the tool's function for one page, while plain
    // fix_hairlines is the function above that parses the `fix-hairlines` command.
    return print(edit_tool::fix_hairlines(*document, *page, *min, *target, rest[5]));
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before any command: when it gives a value, that is the exit code and run isn't called.
  // The table pairs option names with numbers, such as 4 for --rect, the count of values its loop
  // reads, and is kept by hand apart from those loops.
  if (auto answer = base::answer_usage(argc, argv, usage_text,
                                      {{"--password", 1}, {"--pages", 1}, {"--crop", 0}, {"--bleed", 0},
                                       {"--registration", 0}, {"--bars", 0}, {"--info", 2}, {"--weight", 1},
                                       {"--room", 1}, {"--replace", 0}, {"--request", 1}, {"--target", 1},
                                       {"--images", 0}, {"--annotations", 0}, {"--pure-black", 0},
                                       {"--size", 1}, {"--family", 1}, {"--bold", 0}, {"--italic", 0},
                                       {"--align", 1}, {"--rect", 4}, {"--no-images", 0},
                                       {"--comments", 0}, {"--fields", 0}, {"--fill-sign", 0},
                                       {"--threshold", 1}, {"--width", 1}, {"--type3", 0}, {"--patterns", 0}})) {
    return *answer;
  }
  // argv[0], the program's own name, is left out, so args[0] is the command name wherever the
  // functions above test it.
  return run(std::vector<std::string>(argv + 1, argv + argc));
}
