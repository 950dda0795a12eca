// varnosta-forms: a developer tool over the form field readers. Prints the
// fields, the calculation order and what the script readers recognise, in
// forms that outside tools can be compared with.
#include "base/command_line.hpp"
#include "base/file_bytes.hpp"
#include "forms_commands.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace varnosta::pdf;

// Returned by both fail() and usage(), so a calling script sees the same status 2 for wrong
// arguments, an unreadable file, a refused change and a failed write. What tells them apart is the
// text on stderr.
constexpr int exit_error = 2;

// Shown both as the answer to a help request and by usage(). The text is kept by hand beside the
// branches of main, so a command or option added there needs its line here, with its words in the
// order in which main indexes them.
const char* usage_text =
    "usage: varnosta-forms COMMAND ARGS [--password P]\n"
    "  fields FILE [--json]        every field with its widgets, then omitted_from_fields\n"
    "  order FILE                  the calculation order's entries and problems\n"
    "  set-order FILE OUT NAME...  writes FILE with the calculation order NAME... to OUT\n"
    "  script TEXT                 tokens, comments and what the script readers recognise\n"
    "  appearances FILE OUT [--need-appearances] [--clear-need-appearances]\n"
    "                              writes FILE with generated widget appearances to OUT\n"
    "  show SCRIPT VALUE           VALUE as a field with the format of SCRIPT shows it\n"
    "  set FILE NAME VALUE.json OUT [--reset]\n"
    "                              sets field NAME to the value of VALUE.json, such as\n"
    "                              {\"Text\":\"a\"}, {\"Check\":true}, {\"Radio\":null} or\n"
    "                              {\"ChoiceIndices\":[0,2]}; --reset skips scripts and redrawing\n"
    "  changes FILE CHANGES.json OUT\n"
    "                              applies a list of script field changes\n"
    "  redraw FILE NAME OUT [--widget N]\n"
    "                              draws the widgets of field NAME again (only widget N,\n"
    "                              counted from 1)\n"
    "  event FILE NAME EVENT [SCRIPT] OUT\n"
    "                              sets the field's keystroke, format, validate, calculate\n"
    "                              or mouse_up script; without SCRIPT removes it\n"
    "  fill FILE NAME VALUE.json OUT   fills every field NAME, as a user typing it\n"
    "  import FILE DATA OUT           fills the fields from FDF, XFDF, XML or text form data\n"
    "                              and prints the summary\n"
    "  paste FILE XFDF PAGE OUT [--prefix P] [--offset DX DY]\n"
    "                              pastes the comments of XFDF onto PAGE, named P-1, P-2, ...\n"
    "                              (a fresh P by default), moved by DX DY; prints the summary\n"
    "  clear FILE [NAME...] OUT        puts the fields (all, or those named) back to their defaults\n"
    "  create FILE PAGE X1 Y1 X2 Y2 KIND.json OUT [--name N]\n"
    "                              adds a field of KIND, such as {\"Text\":{\"multiline\":true}},\n"
    "                              {\"RadioButton\":{\"export_value\":\"A\"}} or \"Signature\", on PAGE\n"
    "  delete FILE NAME OUT [--widget N]\n"
    "                              deletes the field, or only its widget N (counted from 1)\n"
    "  delete-id FILE NUM GEN OUT      deletes the field whose dictionary is object NUM GEN\n"
    "  duplicate FILE NAME PAGE... OUT puts the field's widget on the pages as well\n"
    "  image FILE NAME PICTURE OUT     makes the picture the icon of push button NAME\n"
    "  js FILE NAME [SCRIPT] OUT       sets (or, without SCRIPT, deletes) a document script\n"
    "  field-script FILE NAME EVENT [SCRIPT] OUT\n"
    "                              sets or removes the field's script for EVENT, then recalculates\n"
    "  run-js FILE CHANGES.json OUT    applies a script run's field changes, then recalculates\n"
    "  tabs FILE R|C|S|none PAGE... OUT sets or removes the pages' tab order\n"
    "  tab-move FILE NAME earlier|later OUT\n"
    "                              moves the field one place in its page's tab order\n"
    "  passwords FILE                  the password fields that hold a typed value\n"
    "  patch FILE NAME PATCH.json OUT  changes the field's properties, such as {\"font_size\":9},\n"
    "                              {\"name\":\"x.c\"} or {\"calculate_script\":{\"Notation\":\"A * 2\"}};\n"
    "                              prints the field's name after the patch\n"
    "  recalc FILE OUT                 recalculates the calculated fields; prints how many changed\n"
    "Pages count from 1. A refusal prints its reason and writes no OUT.\n"
    "--password P opens FILE with the user or owner password P.\n";

// 2^32 bytes, or 4 GiB, as the limit passed for each file read here: the PDF, the JSON texts, the
// form data and the pictures. The shift is done on a 64-bit value because shifting a 32-bit int by
// 32 is undefined.
constexpr std::uint64_t max_file_bytes = std::uint64_t{1} << 32;

// Gives back the exit status so that callers can write "return fail(...)". The text goes through
// "%s" instead of being the format itself, since error texts carry file and field names that may
// hold percent signs.
int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return exit_error;
}

// For arguments that can't be understood; the text goes to stderr so that stdout carries listings
// and summaries and nothing else from a failed run.
int usage() {
  std::fputs(usage_text, stderr);
  return exit_error;
}

// Reads and parses the PDF. On failure the result is empty and error holds the reason; on success
// error is left as it was, so callers must test the result and not the text.
std::optional<CosDocument> open_file(const std::string& path, const std::optional<std::string>& password,
                                     std::string& error) {
  auto bytes = base::read_file_bytes(path, max_file_bytes);
  if (!bytes) {
    error = fmt::format("cannot read {}: {}", path, bytes.error().message());
    return std::nullopt;
  }
  // The bytes are moved into a shared, read-only buffer instead of being copied, which matters for
  // large files; bytes must not be used after this line. Without a password the document is opened
  // with explicit empty credentials, not with an empty password.
  auto document = open_document(std::make_shared<const ByteBuffer>(std::move(*bytes)),
                                password ? SecurityCredentials::with_password(*password) : SecurityCredentials::none());
  if (!document) {
    error = document.error().text();
    return std::nullopt;
  }
  return std::move(*document);
}

// Writes by length, so a zero byte inside a field value or script doesn't cut the output short. No
// newline is added: callers that print a bare name or count append their own.
void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
  // Must come before the argument count check, because a help request alone has fewer than the
  // three words that the check demands.
  if (auto answer = base::answer_help(argc, argv, usage_text)) return *answer;
  if (argc < 3) return usage();
  const std::string command = argv[1];
  std::optional<std::string> password;
  std::vector<std::string> positional;
  bool json = false;
  bool need_appearances = false;
  bool clear_need_appearances = false;
  bool reset = false;
  std::optional<std::size_t> widget;
  std::optional<std::string> field_name;
  std::optional<std::string> prefix;
  std::optional<std::array<double, 2>> offset;
  // Starts at index 2, after the program and command names. Apart from --password, an option is
  // recognised only under its own command; elsewhere the word becomes positional. So "order FILE
  // --json" yields two positionals, matches no branch below and ends in usage().
  for (tool_args::Arguments a(argc, argv, 2); !a.done(); a.next()) {
    if (a.option("--password", 1)) password = std::string(*a.take());
    else if (command == "fields" && a.option("--json")) json = true;
    else if (command == "appearances" && a.option("--need-appearances")) need_appearances = true;
    else if (command == "appearances" && a.option("--clear-need-appearances")) clear_need_appearances = true;
    else if (command == "set" && a.option("--reset")) reset = true;
    else if (command == "create" && a.option("--name", 1)) field_name = std::string(*a.take());
    else if (command == "paste" && a.option("--prefix", 1)) prefix = std::string(*a.take());
    else if (command == "paste" && a.option("--offset", 2)) {
      // Both numbers are collected before offset is set, so paste gets a complete pair or none.
      std::array<double, 2> numbers{};
      for (double& n : numbers) {
        const std::string text(*a.take());
        char* end = nullptr;
        n = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it can't use, so the end pointer must reach the end
        // of the text: "12pt" stops at "p" and is rejected instead of being read as 12. The empty
        // text needs its own test, as there the end pointer equals both start and end.
        if (text.empty() || end != text.c_str() + text.size()) return usage();
      }
      offset = numbers;
    }
    else if ((command == "redraw" || command == "delete") && a.option("--widget", 1)) {
      const std::string text(*a.take());
      char* end = nullptr;
      // Base 10 is fixed so that "010" means ten, not octal eight. The number is passed on as
      // typed, counted from 1; the command functions turn it into a widget.
      const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
      if (text.empty() || end != text.c_str() + text.size()) return usage();
      widget = static_cast<std::size_t>(n);
    }
    else positional.emplace_back(a.current());
  }
  // script and show work on their arguments alone, so they are handled before the first positional
  // is taken for a PDF path.
  if (command == "script") {
    if (positional.size() != 1) return usage();
    print(varnosta::forms_tool::script_listing(positional[0]));
    return 0;
  }
  if (command == "show") {
    if (positional.size() != 2) return usage();
    print(varnosta::forms_tool::show_listing(positional[0], positional[1]));
    return 0;
  }
  // Reached with no positional when the words after the command were all options; positional[0]
  // below relies on this check.
  if (positional.empty()) return usage();
  std::string error;
  // The document is opened before the command name is checked against the rest. An unknown command
  // with an unreadable file therefore reports the file, and with a readable one falls through to
  // usage() at the end.
  std::optional<CosDocument> document = open_file(positional[0], password, error);
  if (!document) return fail(error);
  if (command == "fields" && positional.size() == 1) {
    print(varnosta::forms_tool::fields_listing(*document, json));
    return 0;
  }
  if (command == "order" && positional.size() == 1) {
    print(varnosta::forms_tool::order_listing(*document));
    return 0;
  }
  // Saves the document returned in result, not the one opened, which is why it doesn't use
  // write_out: that lambda is bound to the opened document. The counters are printed after the
  // write has succeeded.
  if (command == "appearances" && positional.size() == 2) {
    auto result = varnosta::forms_tool::regenerate_listing(*document, need_appearances, clear_need_appearances);
    SaveOptions options;
    options.object_streams = false;
    auto saved = save_document(result.document, options);
    if (!saved) return fail(saved.error().text());
    std::ofstream out(positional[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    out.close();
    if (!out) return fail(fmt::format("cannot write {}", positional[1]));
    print(result.counters);
    return 0;
  }
  // Saves the opened document as it stands at the time of the call, since it is captured by
  // reference; commands change it in place first. The result is an exit status, 0 on success, that
  // callers return or test.
  auto write_out = [&](const std::string& path) -> int {
    SaveOptions options;
    options.object_streams = false;
    // The whole output is built in memory before the file is opened with trunc, so a failed save
    // leaves an existing OUT untouched.
    auto saved = save_document(*document, options);
    if (!saved) return fail(saved.error().text());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    // Closing before the test makes buffered data reach the file, so an error that shows up only
    // on the final flush, such as a full disk, is still caught.
    out.close();
    if (!out) return fail(fmt::format("cannot write {}", path));
    return 0;
  };
  // Fills text and returns true, or puts the reason in main's error variable and returns false, so
  // callers follow a false with fail(error). The bytes are taken as they are, with no conversion.
  auto read_text = [&](const std::string& path, std::string& text) -> bool {
    auto bytes = base::read_file_bytes(path, max_file_bytes);
    if (!bytes) {
      error = fmt::format("cannot read {}: {}", path, bytes.error().message());
      return false;
    }
    text.assign(bytes->begin(), bytes->end());
    return true;
  };
  if (command == "set" && positional.size() == 4) {
    std::string value;
    if (!read_text(positional[2], value)) return fail(error);
    // When the value is refused, main returns before write_out, so OUT isn't created or truncated.
    // The other changing commands keep the same order: change, test, then write.
    if (auto set = varnosta::forms_tool::set_value_command(*document, positional[1], value, reset); !set) {
      return fail(set.error());
    }
    return write_out(positional[3]);
  }
  if (command == "changes" && positional.size() == 3) {
    std::string changes;
    if (!read_text(positional[1], changes)) return fail(error);
    if (auto applied = varnosta::forms_tool::changes_command(*document, changes); !applied) return fail(applied.error());
    return write_out(positional[2]);
  }
  if (command == "redraw" && positional.size() == 3) {
    if (auto drawn = varnosta::forms_tool::redraw_command(*document, positional[1], widget); !drawn) {
      return fail(drawn.error());
    }
    return write_out(positional[2]);
  }
  // The optional SCRIPT sits before OUT, so the count decides its presence: "f.pdf total format
  // out.pdf" has four words and removes the script, while a fifth word makes positional[3] the
  // script. OUT is taken with back() because its index shifts.
  if (command == "event" && (positional.size() == 4 || positional.size() == 5)) {
    std::optional<std::string> script;
    if (positional.size() == 5) script = positional[3];
    if (auto set = varnosta::forms_tool::event_command(*document, positional[1], positional[2], script); !set) {
      return fail(set.error());
    }
    return write_out(positional.back());
  }
  // Strict reading of a whole decimal number. errno is cleared first because strtoull reports
  // overflow through it and never resets it. A leading minus is refused by hand, since strtoull
  // would accept "-1" and wrap it to 18446744073709551615. Zero passes, so page numbers aren't
  // range-checked here.
  auto number = [](const std::string& text) -> std::optional<std::uint64_t> {
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || errno != 0 || end != text.c_str() + text.size()) return std::nullopt;
    return n;
  };
  // One unreadable word rejects the whole list, so a command never runs on part of the pages
  // typed. An empty range would give an empty list, not a failure; the callers demand at least one
  // page by their counts.
  auto numbers = [&](auto first, auto last) -> std::optional<std::vector<std::uint64_t>> {
    std::vector<std::uint64_t> out;
    for (auto it = first; it != last; ++it) {
      const std::optional<std::uint64_t> n = number(*it);
      if (!n) return std::nullopt;
      out.push_back(*n);
    }
    return out;
  };
  if (command == "patch" && positional.size() == 4) {
    std::string patch;
    if (!read_text(positional[2], patch)) return fail(error);
    auto patched = varnosta::forms_tool::patch_command(*document, positional[1], patch);
    if (!patched) return fail(patched.error());
    const int written = write_out(positional[3]);
    // The name is printed only once OUT is written, so a script that reads a name from stdout can
    // rely on the file being there. recalc prints its count under the same condition, and a count
    // of 0 still writes OUT.
    if (written == 0) print(*patched + "\n");
    return written;
  }
  if (command == "recalc" && positional.size() == 2) {
    auto count = varnosta::forms_tool::recalc_command(*document);
    if (!count) return fail(count.error());
    const int written = write_out(positional[1]);
    if (written == 0) print(fmt::format("{}\n", *count));
    return written;
  }
  if (command == "passwords" && positional.size() == 1) {
    print(varnosta::forms_tool::passwords_listing(*document));
    return 0;
  }
  if (command == "fill" && positional.size() == 4) {
    std::string value;
    if (!read_text(positional[2], value)) return fail(error);
    if (auto set = varnosta::forms_tool::fill_command(*document, positional[1], value); !set) return fail(set.error());
    return write_out(positional[3]);
  }
  if (command == "import" && positional.size() == 3) {
    auto data = base::read_file_bytes(positional[1], max_file_bytes);
    if (!data) return fail(fmt::format("cannot read {}: {}", positional[1], data.error().message()));
    // Takes the raw bytes instead of going through read_text, because the import function expects
    // a byte span.
    auto imported = varnosta::forms_tool::import_command(*document, *data);
    if (!imported) return fail(imported.error());
    if (const int written = write_out(positional[2]); written != 0) return written;
    print(*imported);
    return 0;
  }
  if (command == "paste" && positional.size() == 4) {
    auto xfdf = base::read_file_bytes(positional[1], max_file_bytes);
    if (!xfdf) return fail(fmt::format("cannot read {}: {}", positional[1], xfdf.error().message()));
    const std::optional<std::uint64_t> page = number(positional[2]);
    if (!page) return usage();
    // The string_view points into the xfdf buffer, which must stay alive until the call returns.
    // An absent prefix or offset is passed on as empty, leaving the default to the command.
    auto pasted = varnosta::forms_tool::paste_command(
        *document, std::string_view(reinterpret_cast<const char*>(xfdf->data()), xfdf->size()), *page, prefix, offset);
    if (!pasted) return fail(pasted.error());
    if (const int written = write_out(positional[3]); written != 0) return written;
    print(*pasted);
    return 0;
  }
  if (command == "clear" && positional.size() >= 2) {
    std::optional<std::vector<std::string>> names;
    // The names are the words between FILE and OUT: "f.pdf a b out.pdf" gives a and b. With just
    // FILE and OUT, names stays unset, which means all fields; an empty list is never passed, so
    // the two cases can't be confused.
    if (positional.size() > 2) names.emplace(positional.begin() + 1, positional.end() - 1);
    auto cleared = varnosta::forms_tool::clear_command(*document, names);
    if (!cleared) return fail(cleared.error());
    if (const int written = write_out(positional.back()); written != 0) return written;
    print(fmt::format("reset {}\n", *cleared));
    return 0;
  }
  if (command == "create" && positional.size() == 8) {
    std::array<double, 4> rect{};
    // The corners are positionals 2 to 5, in the order X1 Y1 X2 Y2, between PAGE and KIND.json.
    // They are passed on in the order typed, without sorting. As with --offset, trailing
    // characters are rejected.
    for (std::size_t i = 0; i < 4; ++i) {
      char* end = nullptr;
      rect[i] = std::strtod(positional[2 + i].c_str(), &end);
      if (positional[2 + i].empty() || end != positional[2 + i].c_str() + positional[2 + i].size()) return usage();
    }
    const std::optional<std::uint64_t> page = number(positional[1]);
    if (!page) return usage();
    std::string kind;
    if (!read_text(positional[6], kind)) return fail(error);
    auto made = varnosta::forms_tool::create_command(*document, *page, rect, kind, field_name);
    if (!made) return fail(made.error());
    if (const int written = write_out(positional[7]); written != 0) return written;
    print(*made + "\n");
    return 0;
  }
  if (command == "delete" && positional.size() == 3) {
    if (auto deleted = varnosta::forms_tool::delete_command(*document, positional[1], widget); !deleted) {
      return fail(deleted.error());
    }
    return write_out(positional[2]);
  }
  if (command == "delete-id" && positional.size() == 4) {
    const std::optional<std::uint64_t> num = number(positional[1]);
    const std::optional<std::uint64_t> gen = number(positional[2]);
    // The ranges must be tested before the narrowing casts below. A generation of 65536 would
    // otherwise become 0 and name a different object, whose field would then be deleted.
    if (!num || !gen || *num > UINT32_MAX || *gen > UINT16_MAX) return usage();
    const CosObjectId id{static_cast<std::uint32_t>(*num), static_cast<std::uint16_t>(*gen)};
    if (auto deleted = varnosta::forms_tool::delete_id_command(*document, id); !deleted) return fail(deleted.error());
    return write_out(positional[3]);
  }
  if (command == "duplicate" && positional.size() >= 4) {
    // The pages lie between NAME and OUT. The minimum of four positionals guarantees at least one
    // page and keeps this iterator range valid.
    const auto pages = numbers(positional.begin() + 2, positional.end() - 1);
    if (!pages) return usage();
    auto copies = varnosta::forms_tool::duplicate_command(*document, positional[1], *pages);
    if (!copies) return fail(copies.error());
    // A run that adds no copy counts as a refusal, although the call itself succeeded, so OUT
    // isn't written for an unchanged document.
    if (*copies == 0) return fail(fmt::format("{} is already on those pages", positional[1]));
    if (const int written = write_out(positional.back()); written != 0) return written;
    print(fmt::format("copies {}\n", *copies));
    return 0;
  }
  if (command == "image" && positional.size() == 4) {
    auto picture = base::read_file_bytes(positional[2], max_file_bytes);
    if (!picture) return fail(fmt::format("cannot read {}: {}", positional[2], picture.error().message()));
    // positional[2] is passed along with the bytes as the picture's file name, exactly as typed,
    // including any directory part.
    if (auto set = varnosta::forms_tool::image_command(*document, positional[1], positional[2], *picture); !set) {
      return fail(set.error());
    }
    return write_out(positional[3]);
  }
  if (command == "js" && (positional.size() == 3 || positional.size() == 4)) {
    std::optional<std::string> script;
    // Same counting as for event, but there is no EVENT word, so the script is positional[2] and
    // three words mean deletion.
    if (positional.size() == 4) script = positional[2];
    if (auto set = varnosta::forms_tool::js_command(*document, positional[1], script); !set) return fail(set.error());
    return write_out(positional.back());
  }
  // Takes the same words as event and tells SCRIPT from OUT in the same way.
  if (command == "field-script" && (positional.size() == 4 || positional.size() == 5)) {
    std::optional<std::string> script;
    if (positional.size() == 5) script = positional[3];
    if (auto set = varnosta::forms_tool::field_script_command(*document, positional[1], positional[2], script); !set) {
      return fail(set.error());
    }
    return write_out(positional.back());
  }
  if (command == "run-js" && positional.size() == 3) {
    std::string changes;
    if (!read_text(positional[1], changes)) return fail(error);
    if (auto ran = varnosta::forms_tool::run_js_command(*document, changes); !ran) return fail(ran.error());
    return write_out(positional[2]);
  }
  if (command == "tabs" && positional.size() >= 4) {
    // The order word is positional[1], so pages start at index 2 and stop before OUT. It isn't
    // checked here; tabs_command refuses it or not.
    const auto pages = numbers(positional.begin() + 2, positional.end() - 1);
    if (!pages) return usage();
    if (auto set = varnosta::forms_tool::tabs_command(*document, positional[1], *pages); !set) return fail(set.error());
    return write_out(positional.back());
  }
  if (command == "tab-move" && positional.size() == 4) {
    if (auto moved = varnosta::forms_tool::tab_move_command(*document, positional[1], positional[2]); !moved) {
      return fail(moved.error());
    }
    return write_out(positional[3]);
  }
  // Here OUT comes second, not last, so the names can be the open end of the line. With no names
  // the list is empty and is still handed to set_order, instead of the run ending in usage().
  if (command == "set-order" && positional.size() >= 2) {
    const std::vector<std::string> names(positional.begin() + 2, positional.end());
    if (auto set = varnosta::forms_tool::set_order(*document, names); !set) return fail(set.error());
    SaveOptions options;
    options.object_streams = false;
    auto saved = save_document(*document, options);
    if (!saved) return fail(saved.error().text());
    std::ofstream out(positional[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    out.close();
    if (!out) return fail(fmt::format("cannot write {}", positional[1]));
    return 0;
  }
  // Reached by an unknown command and by a known one with the wrong number of words, since each
  // branch above tests both together. No branch has run by then, so nothing has been changed or
  // written.
  return usage();
}
