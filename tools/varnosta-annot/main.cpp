// varnosta-annot: a developer tool over the comment component. Lists a
// document's annotations, shows the appearance the builder makes for one of
// them, and paints every annotation it draws, for checks with other
// programs.
#include "base/command_line.hpp"
#include "annot_commands.hpp"
#include "creation_commands.hpp"
#include "session_commands.hpp"
#include "base/file_bytes.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// The status of each refusal and usage error in this tool; success returns 0, so a script can tell
// the two apart by status alone.
constexpr int exit_error = 2;

const char* usage_text =
    "usage: varnosta-annot COMMAND ARGS\n"
    "  list FILE                   page, index, Subtype, Rect, AP N, first undrawable character\n"
    "  appearance FILE PAGE INDEX  the appearance the builder makes (PAGE from 1, INDEX from 0)\n"
    "  paint FILE OUT              every annotation the builder draws gets it as AP N\n"
    "  redraw FILE OUT PAGE INDEX  the comment's appearance redrawn, unless that would lose\n"
    "                              characters (PAGE from 1, INDEX from 0)\n"
    "  create FILE OUT REQUESTS.json\n"
    "                              the comment requests (a JSON list of objects by field name)\n"
    "                              made in one batch; prints each new comment's index\n"
    "  stamp FILE OUT PAGE PICTURE X0 Y0 X1 Y1 [--by TEXT]\n"
    "                              a picture stamp from an image or PDF file; equal corners\n"
    "                              place it at a point\n"
    "  mark FILE OUT PAGE INDEX [--unmark] [--author A]\n"
    "                              a check mark on the comment; prints the mark's index\n"
    "  lock FILE OUT PAGE INDEX [--unlock]\n"
    "  orient FILE OUT PAGE INDEX ANGLE\n"
    "                              a picture stamp's appearance turned by 90, 180 or 270\n"
    "  opacity FILE OUT PAGE INDEX [--fill F] [--text T]\n"
    "                              the opacity of the comment's fill and of a text box's text\n"
    "  edit FILE OUT ACTIONS.json  the edit actions (a JSON list of objects naming their \"kind\")\n"
    "                              run as one batch through the editing session\n"
    "  comments FILE               the comment list the editor shows, as JSON\n"
    "A refusal exits 2 with its text and writes nothing.\n";

// Prints the text as one line on stderr and returns the error status, so a command can refuse with
// "return fail(...)". Stdout is left for results.
int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return exit_error;
}

// Opens a file without an editing session, for list, appearance, paint and redraw. The error text
// is empty when the file gave no bytes and holds the parser's text when opening failed; main tells
// the two cases apart by testing for that empty text.
std::expected<pdf::CosDocument, std::string> open_file(const std::string& path) {
  auto bytes = tool_args::read_input_file(path);
  if (!bytes) return std::unexpected(std::string());
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!document) return std::unexpected(document.error().text());
  return std::move(*document);
}

// Binary mode keeps the bytes exact on platforms that translate line ends, which matters because a
// PDF locates its objects by byte offset. A path that can't be opened puts the stream in a failed
// state, so the write does nothing and the result is false.
bool write_out(const std::string& path, const pdf::ByteBuffer& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The commands that open the file through the editing session.
std::optional<int> session_command(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  // A command matches only with its exact argument count, the command's own name included: edit
  // FILE OUT ACTIONS.json is 4. With 3 arguments "edit" counts as no match here, and main ends at
  // the usage text if the file opens.
  const bool edit = command == "edit" && args.size() == 4;
  const bool comments = command == "comments" && args.size() == 2;
  const bool display = command == "display" && args.size() == 3;
  // An empty result means "not one of these commands", so main tries the next group; a number is
  // the final exit status.
  if (!edit && !comments && !display) return std::nullopt;
  auto bytes = tool_args::read_input_file(args[1]);
  if (!bytes) return exit_error;
  if (comments) {
    const auto out = annot_tool::comments_json(args[1], bytes);
    if (!out) return fail(out.error());
    std::fwrite(out->data(), 1, out->size(), stdout);
    return 0;
  }
  if (display) {
    const auto copy = annot_tool::display_copy(args[1], bytes);
    if (!copy) return fail(copy.error());
    // The first star takes the shared buffer out of the expected, the second takes the bytes out
    // of the buffer.
    if (!write_out(args[2], **copy)) return fail(fmt::format("cannot write {}", args[2]));
    return 0;
  }
  auto actions = tool_args::read_input_file(args[3]);
  if (!actions) return exit_error;
  // The output path is first touched after the whole batch has succeeded, so a refused edit leaves
  // an existing file at OUT as it was.
  const auto edited =
      annot_tool::edit_document(args[1], bytes, std::string(actions->begin(), actions->end()));
  if (!edited) return fail(edited.error());
  if (!write_out(args[2], *edited->file)) return fail(fmt::format("cannot write {}", args[2]));
  fmt::print("label {}\n", edited->label);
  return 0;
}

// The commands that make comments, stamps, marks and locks, and turn a
// picture stamp.
std::optional<int> creation_command(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  // Only the name decides here, not the argument count. A known name with the wrong number of
  // arguments is answered below with the usage text, instead of being passed back to main.
  if (command != "create" && command != "stamp" && command != "mark" && command != "lock" &&
      command != "orient" && command != "opacity") {
    return std::nullopt;
  }
  std::vector<std::string> positional;
  std::optional<std::string> by_line;
  std::string author;
  bool unmark = false;
  bool unlock = false;
  std::optional<std::string> fill;
  std::optional<std::string> text;
  // Starts after the command name and accepts options before, between or after the positional
  // arguments. An option counts only for its own command; elsewhere it lands among the
  // positionals. For example, "lock F O 1 0 --unmark" collects five positionals where four are
  // wanted, so it ends in the usage text.
  for (tool_args::Arguments a(std::span<const std::string>(args).subspan(1)); !a.done(); a.next()) {
    if (command == "stamp" && a.option("--by", 1)) {
      by_line = std::string(*a.take());
    } else if (command == "mark" && a.option("--author", 1)) {
      author = std::string(*a.take());
    } else if (command == "mark" && a.option("--unmark")) {
      unmark = true;
    } else if (command == "opacity" && a.option("--fill", 1)) {
      fill = std::string(*a.take());
    } else if (command == "opacity" && a.option("--text", 1)) {
      text = std::string(*a.take());
    } else if (command == "lock" && a.option("--unlock")) {
      unlock = true;
    } else {
      positional.emplace_back(a.current());
    }
  }
  // Counts exclude the command name and its options. Stamp has 8: FILE, OUT, PAGE, PICTURE and
  // four coordinates. The fixed indexes into the positionals below rely on this check, so a new
  // command needs its count here.
  const std::size_t wanted = command == "create" ? 3 : command == "stamp" ? 8 : command == "orient" ? 5 : 4;
  if (positional.size() != wanted) {
    std::fputs(usage_text, stderr);
    return exit_error;
  }
  auto bytes = tool_args::read_input_file(positional[0]);
  if (!bytes) return exit_error;
  const std::string& name = positional[0];
  const std::string& out = positional[1];
  // A placeholder: create, stamp, mark and lock each assign it before the shared check at the end,
  // while opacity and orient return on their own.
  std::expected<annot_tool::CreationResult, std::string> made = std::unexpected(std::string());
  if (command == "create") {
    auto requests = tool_args::read_input_file(positional[2]);
    if (!requests) return exit_error;
    // Attachments named in the requests are looked up beside the requests file, not in the working
    // directory: for "jobs/a.json" the base is "jobs".
    const std::filesystem::path base = std::filesystem::path(positional[2]).parent_path();
    made = annot_tool::create_comments(name, bytes, std::string(requests->begin(), requests->end()), base);
  } else if (command == "stamp") {
    const auto page = tool_args::parse_number(positional[2]);
    std::array<double, 4> rect{};
    // One failed parse makes this false for good. A coordinate that doesn't parse leaves 0 in the
    // rectangle, but that value goes no further because the refusal below comes before the stamp
    // is made.
    bool numbers = page.has_value();
    for (std::size_t i = 0; i < 4; ++i) {
      const auto v = tool_args::parse_real(positional[4 + i]);
      numbers = numbers && v.has_value();
      if (v) rect[i] = *v;
    }
    if (!numbers) return fail("PAGE is a number from 1 and X0 Y0 X1 Y1 are numbers");
    auto picture = tool_args::read_input_file(positional[3]);
    if (!picture) return exit_error;
    made = annot_tool::add_picture_stamp(
        name, bytes, annot_tool::StampRequest{*page, positional[3], picture, rect, by_line});
  } else {
    const auto page = tool_args::parse_number(positional[2]);
    const auto index = tool_args::parse_number(positional[3]);
    if (!page || !index) return fail("PAGE and INDEX are numbers");
    // Opacity and orient give back plain bytes with no list of indexes, so they write their output
    // here and skip the shared ending.
    if (command == "opacity") {
      std::optional<double> fill_value;
      std::optional<double> text_value;
      // The assignment inside the test parses the option only when it was given. An option left
      // out keeps an empty value, which is passed on as such and differs from an opacity of 0; an
      // option that was given but doesn't parse is refused.
      if (fill && !(fill_value = tool_args::parse_real(*fill))) return fail("--fill takes a number");
      if (text && !(text_value = tool_args::parse_real(*text))) return fail("--text takes a number");
      const auto written = annot_tool::set_comment_opacity(name, bytes, *page, *index, fill_value, text_value);
      if (!written) return fail(written.error());
      if (!write_out(out, *written)) return fail(fmt::format("cannot write {}", out));
      return 0;
    }
    if (command == "orient") {
      // Only the number's form is checked at this point. An angle such as 45 passes and is left to
      // orient_stamp to judge.
      const auto angle = tool_args::parse_number<std::uint32_t>(positional[4]);
      if (!angle) return fail("ANGLE is a whole number of degrees");
      const auto turned = annot_tool::orient_stamp(name, bytes, *page, *index, *angle);
      if (!turned) return fail(turned.error());
      if (!write_out(out, *turned)) return fail(fmt::format("cannot write {}", out));
      return 0;
    }
    // The flags are stored as their negative forms, so without an option the command marks or
    // locks; --unmark and --unlock turn the argument to false.
    made = command == "mark" ? annot_tool::mark_comment(name, bytes, *page, *index, !unmark, author)
                             : annot_tool::lock_comment(name, bytes, *page, *index, !unlock);
  }
  if (!made) return fail(made.error());
  if (!write_out(out, *made->file)) return fail(fmt::format("cannot write {}", out));
  // One index per line on stdout, in the order of the result, and only after the file was written,
  // so printed indexes belong to a file that is in place.
  for (const std::uint64_t index : made->indexes) fmt::print("{}\n", index);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is answered before the arguments are checked, so it needs no file argument.
  if (auto answer = base::answer_help(argc, argv, usage_text)) return *answer;
  // Drops the program name. The test on argc keeps the range valid even when the program is
  // started with an empty argument list.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Each command takes at least a file after its name, and the code below, with both command
  // groups, reads args[0] and args[1] relying on this.
  if (args.size() < 2) {
    std::fputs(usage_text, stderr);
    return exit_error;
  }
  // Both groups read the input themselves and come before open_file, so their commands don't parse
  // the document here first.
  if (const auto answer = session_command(args)) return *answer;
  if (const auto answer = creation_command(args)) return *answer;
  const std::string& command = args[0];
  auto document = open_file(args[1]);
  // With an empty error text only the status is returned, which avoids printing a blank line.
  if (!document) return document.error().empty() ? exit_error : fail(document.error());
  if (command == "list" && args.size() == 2) {
    const std::string out = annot_tool::list_annotations(*document);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  if (command == "appearance" && args.size() == 4) {
    const auto page = tool_args::parse_number(args[2]);
    const auto index = tool_args::parse_number(args[3]);
    if (!page || !index) return fail("PAGE and INDEX are numbers");
    const auto out = annot_tool::appearance_listing(*document, *page, *index);
    if (!out) return fail(out.error());
    std::fwrite(out->data(), 1, out->size(), stdout);
    return 0;
  }
  if (command == "paint" && args.size() == 3) {
    // The document is handed over for good. That is possible because each branch returns, so no
    // later command looks at the moved-from object.
    auto painted = annot_tool::paint_annotations(std::move(*document));
    if (!painted) return fail(painted.error());
    std::ofstream out(args[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(painted->file.data()),
              static_cast<std::streamsize>(painted->file.size()));
    if (!out) return fail(fmt::format("cannot write {}", args[2]));
    fmt::print("painted {}\n", painted->painted);
    return 0;
  }
  if (command == "redraw" && args.size() == 5) {
    // PAGE and INDEX sit one place further on than for "appearance", because OUT comes before
    // them.
    const auto page = tool_args::parse_number(args[3]);
    const auto index = tool_args::parse_number(args[4]);
    if (!page || !index) return fail("PAGE and INDEX are numbers");
    const auto redrawn = annot_tool::redraw_comment(std::move(*document), *page, *index);
    if (!redrawn) return fail(redrawn.error());
    std::ofstream out(args[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(redrawn->data()),
              static_cast<std::streamsize>(redrawn->size()));
    if (!out) return fail(fmt::format("cannot write {}", args[2]));
    return 0;
  }
  // Reached by an unknown command or a wrong argument count, but only once the file named second
  // has opened; a file that can't be opened is reported instead.
  std::fputs(usage_text, stderr);
  return exit_error;
}
