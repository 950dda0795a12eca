// varnosta-a11y: a developer tool over accessibility tagging. Lists the
// structure tree and the parent tree as the engine reads them, shows what
// automatic tagging finds on a page and how it measures the text, and tags
// a document; makes bookmarks of the tagged headings through an editing
// session, as the program does.
#include "a11y_commands.hpp"
#include "base/command_line.hpp"
#include "brenvik/open_error.hpp"
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// Failures return this one code, whether from wrong usage, an unreadable input, a refused edit or
// a failed write; the text on stderr tells them apart.
constexpr int exit_error = 2;

const char* usage_text =
    "usage: varnosta-a11y COMMAND ARGS [--password P]\n"
    "  tree FILE          a JSON line per reachable structure element (id, S, role, depth,\n"
    "                     page, parent, direct MCIDs)\n"
    "  parent-tree FILE   the parent tree's keys and its first free key\n"
    "  scan FILE PAGE     the text objects and painted ranges that automatic tagging finds\n"
    "                     on page PAGE (from 1), or its refusal\n"
    "  measure FILE       each text object's statistics and tag, and the body style\n"
    "  auto-tag IN OUT    tags IN automatically and writes OUT; prints the pages tagged, the\n"
    "                     paragraphs and the headings; a refusal writes nothing\n"
    "  tag-fields IN OUT  gives every untagged widget a Form element; prints the count\n"
    "  decorative IN OUT NUM\n"
    "                     marks the figure NUM decorative\n"
    "  artifact IN OUT NUM GEN\n"
    "                     makes the content of the leaf tag NUM GEN artifact content\n"
    "  alt IN OUT NUM [TEXT]\n"
    "                     sets (or without TEXT removes) the figure NUM's alternate text\n"
    "  property IN OUT NUM GEN CODE [TEXT]\n"
    "                     sets (or removes) a property of the tag: CODE 0 type, 1 title,\n"
    "                     2 actual text, 3 alternate text, 4 language, 5 summary, 6 scope\n"
    "  dissolve IN OUT NUM GEN\n"
    "                     dissolves the table's tags into Div and P; prints the count\n"
    "  move IN OUT NUM GEN NUM GEN [--after]\n"
    "                     moves the first tag before (after) its sibling, the second\n"
    "  mcid-text FILE PAGE\n"
    "                     a JSON line per MCID of page PAGE (from 1) with its text\n"
    "  headings FILE      a JSON line per tagged heading (title, page, element, level)\n"
    "  bookmarks IN OUT   new bookmarks from the tagged headings, made in an editing session\n"
    "                     (which opens IN without a password); writes the saved file\n"
    "An edit writes OUT only when it succeeds; a refusal prints its reason and exits 2.\n"
    "--password P opens the input with the user or owner password P.\n";

// The positional arguments of each command: at least, at most.
struct Arity {
  // The counts include the command's own name: "tree FILE" is 2, and "property IN OUT NUM GEN
  // CODE" is 6, or 7 with TEXT.
  std::string_view command;
  std::size_t least;
  std::size_t most;
};
// main and run_edit index into the arguments without checking the size again, so they rely on
// these bounds. A new command needs a row here, or arity_fits turns it away, and lowering a
// minimum means checking each index that the command reads.
constexpr Arity arities[] = {
    {"tree", 2, 2},       {"parent-tree", 2, 2}, {"scan", 3, 3},      {"measure", 2, 2},
    {"auto-tag", 3, 3},   {"tag-fields", 3, 3},  {"decorative", 4, 4}, {"artifact", 5, 5},
    {"alt", 4, 5},        {"property", 6, 7},    {"dissolve", 5, 5},  {"move", 7, 7},
    {"mcid-text", 3, 3},  {"headings", 2, 2},  {"bookmarks", 3, 3},
};

// Reads args[0], so the list mustn't be empty; main tests the size first. An unknown command fits
// nothing and gives false, which makes this the check of the command's name as well.
bool arity_fits(const std::vector<std::string>& args) {
  for (const Arity& a : arities) {
    if (a.command == args[0]) return args.size() >= a.least && args.size() <= a.most;
  }
  return false;
}

// Both parts must parse in the widths given here, 32 bits for the number and 16 for the
// generation; if either fails there is no id, and run_edit answers with the usage text.
std::optional<pdf::CosObjectId> object_id(const std::string& number, const std::string& generation) {
  const auto n = tool_args::parse_number<std::uint32_t>(number);
  const auto g = tool_args::parse_number<std::uint16_t>(generation);
  if (!n || !g) return std::nullopt;
  return pdf::CosObjectId{*n, *g};
}

// Tells an argument that was left out from one that was given empty. "alt IN OUT 12" has 4
// entries, so position 4 gives none; with TEXT there are 5 and args[4] is returned, even if it is
// an empty string.
std::optional<std::string> text_argument(const std::vector<std::string>& args, std::size_t at) {
  if (args.size() > at) return args[at];
  return std::nullopt;
}

// Returns the exit code so that a caller can report and leave in one statement.
int fail(const std::string& text) {
  fmt::print(stderr, "{}\n", text);
  return exit_error;
}

int print(const std::expected<std::string, std::string>& listing) {
  if (!listing) return fail(listing.error());
  // Written by length and with no line break added: the listings end their own lines, and an edit
  // that succeeds with an empty string prints nothing at all.
  std::fwrite(listing->data(), 1, listing->size(), stdout);
  return 0;
}

int write_file(std::span<const std::uint8_t> bytes, const std::string& out) {
  // Opening with "wb" empties a file that already exists, so the bytes must be complete before
  // this function is called.
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) return fail(fmt::format("{}: can't write the file", out));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first in the condition so that the file is closed even after a short write. Its
  // result counts too, because buffered data may only reach the disk, and fail to, at that point.
  // A partial file is then removed.
  if (std::fclose(file) != 0 || !written) {
    std::remove(out.c_str());
    return fail(fmt::format("{}: can't write the file", out));
  }
  return 0;
}

int save(const pdf::CosDocument& document, const std::string& out) {
  // The whole document is turned into bytes before the output is opened, so a failure here leaves
  // an existing OUT as it was.
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  if (!bytes) return fail(bytes.error().text());
  return write_file(std::span<const std::uint8_t>(bytes->data(), bytes->size()), out);
}

// "New bookmarks from structure" as the editor runs it: the session's
// batch, then its committed bytes.
int bookmarks(const std::string& in, const std::string& out) {
  namespace engine = varnosta::engine;
  auto bytes = tool_args::read_input_file(in);
  if (!bytes) return exit_error;
  engine::EngineSession session = engine::session_new();
  // Set before the file is opened, so that the setting is already in place while the session opens
  // it.
  engine::set_scripts_off(session, true);
  auto opened = engine::open_for_editing(session, in, bytes);
  if (!opened) return fail(fmt::format("{}: {}", in, brenvik::open_error_text(opened.error())));
  auto applied = engine::apply_batch_with_history(session, *opened, engine::BookmarksFromStructure{});
  if (!applied) return fail(applied.error().text());
  // Looked up after the batch has been applied, since the bytes to write are those committed with
  // the new bookmarks in them. Unlike the other edits, this one doesn't go through save.
  auto document = engine::find_document(session, *opened);
  if (!document) return fail(document.error().text());
  // A reference and not a copy, so the session has to live until write_file returns.
  const pdf::SharedBuffer& committed = (*document)->committed_bytes;
  return write_file(std::span<const std::uint8_t>(committed->data(), committed->size()), out);
}

// Runs an edit command on the opened document; none for a listing.
std::optional<std::expected<std::string, std::string>> run_edit(pdf::CosDocument& document,
                                                                const std::vector<std::string>& args,
                                                                bool after) {
  // The result has two layers. An outer none means that the command isn't an edit; an inner error
  // is a refusal or a bad argument, and main must then not save. The fixed indexes below hold
  // because arity_fits has already passed.
  const std::string& command = args[0];
  const auto bad = [] { return std::expected<std::string, std::string>(std::unexpected(std::string(usage_text))); };
  if (command == "auto-tag") return a11y_tool::auto_tag_command(document);
  if (command == "tag-fields") return a11y_tool::tag_fields_command(document);
  // These two take an object number without a generation, so they must be handled before the id is
  // read below: for alt, args[4] is the optional TEXT, and for decorative it doesn't exist.
  if (command == "decorative" || command == "alt") {
    const auto number = tool_args::parse_number<std::uint32_t>(args[3]);
    if (!number) return bad();
    if (command == "alt") return a11y_tool::alt_command(document, *number, text_argument(args, 4));
    return a11y_tool::decorative_command(document, *number);
  }
  // Has to come before args[3] and args[4] are read, because other commands may be shorter: "tree
  // FILE" has only two entries.
  if (command != "artifact" && command != "property" && command != "dissolve" && command != "move") {
    return std::nullopt;
  }
  const auto tag = object_id(args[3], args[4]);
  if (!tag) return bad();
  if (command == "artifact") return a11y_tool::artifact_command(document, *tag);
  if (command == "dissolve") return a11y_tool::dissolve_command(document, *tag);
  if (command == "property") {
    const auto code = tool_args::parse_number<std::uint8_t>(args[5]);
    if (!code) return bad();
    return a11y_tool::property_command(document, *tag, *code, text_argument(args, 6));
  }
  // Only move gets this far. Its second id follows the first: in "move IN OUT 12 0 15 0", 12 0 is
  // the tag and 15 0 the sibling.
  const auto target = object_id(args[5], args[6]);
  if (!target) return bad();
  return a11y_tool::move_command(document, *tag, *target, after);
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answer = base::answer_usage(argc, argv, usage_text, {{"--password", 1}, {"--after", 0}})) return *answer;
  std::vector<std::string> args;
  std::optional<std::string> password;
  bool after = false;
  for (tool_args::Arguments a(argc, argv, 1); !a.done(); a.next()) {
    if (a.option("--password", 1)) {
      password = std::string(*a.take());
    } else if (a.option("--after")) {
      after = true;
    } else {
      args.emplace_back(a.current());
    }
  }
  // The size test comes first because the other two read args[0]. --after is refused with any
  // command but move, so that it isn't silently ignored.
  if (args.size() < 2 || !arity_fits(args) || (after && args[0] != "move")) return fail(usage_text);
  const std::string& command = args[0];
  // Branches off before the document is opened, because the session opens the file itself. It has
  // no way to take a password here, so giving one is answered with the usage text.
  if (command == "bookmarks") return password ? fail(usage_text) : bookmarks(args[1], args[2]);
  // Set only for scan and mcid-text, the two commands that dereference it below; a command that
  // gains a page argument must be added to this condition. Parsing it here reports a bad number
  // before the file is read. Whether the page exists is checked later, by the listing.
  std::optional<std::size_t> page;
  if (command == "scan" || command == "mcid-text") {
    page = tool_args::parse_number<std::size_t>(args[2]);
    if (!page) return fail(usage_text);
  }
  auto bytes = tool_args::read_input_file(args[1]);
  if (!bytes) return exit_error;
  auto document = pdf::open_document(bytes, password ? pdf::SecurityCredentials::with_password(*password)
                                                     : pdf::SecurityCredentials::none());
  if (!document) return fail(fmt::format("{}: {}", args[1], document.error().text()));
  if (command == "tree") return print(a11y_tool::tree_listing(*document));
  if (command == "parent-tree") return print(a11y_tool::parent_tree_listing(*document));
  if (command == "scan") return print(a11y_tool::scan_listing(*document, *page));
  if (command == "measure") return print(a11y_tool::measure_listing(*document));
  if (command == "mcid-text") return print(a11y_tool::mcid_text_listing(*document, *page));
  if (command == "headings") return print(a11y_tool::headings_listing(*document));
  // The listings have all returned by now, so what is left should be an edit. A command with a row
  // in arities but no branch here or above ends in the usage text.
  auto edited = run_edit(*document, args, after);
  if (!edited) return fail(usage_text);
  // A refused edit leaves before save, so OUT is neither created nor changed.
  if (!*edited) return fail(edited->error());
  // Saved first and printed second, so the counts appear only once OUT has been written.
  if (int rc = save(*document, args[2]); rc != 0) return rc;
  return print(*edited);
}
