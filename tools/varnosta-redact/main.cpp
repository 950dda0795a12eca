// varnosta-redact: a developer tool over the redaction walk. Cuts what lies
// under areas of one page, counts what still lies there, and removes or
// counts hidden content.
#include "base/command_line.hpp"
#include "base/file_bytes.hpp"
#include "brenvik/open_error.hpp"
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "redact/cleanup.hpp"
#include "redact/hidden_info.hpp"
#include "redact/interp.hpp"
#include "redact/marks.hpp"
#include "redact/sanitize.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <tool_args.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace redact = varnosta::redact;

// Returned for wrong arguments, unreadable input and failed operations alike, so the exit status
// alone can't tell these apart.
constexpr int exit_error = 2;

const char* usage_text =
    "usage: varnosta-redact COMMAND FILE [ARGS]\n"
    "  cut FILE PAGE X0 Y0 X1 Y1 [X0 Y0 X1 Y1 ...] OUT\n"
    "                 removes what lies under the areas of page PAGE (from 1), writes OUT\n"
    "                 and prints the statistics as JSON\n"
    "  count FILE PAGE X0 Y0 X1 Y1 [...]\n"
    "                 how many glyphs, inline images and forms still lie under the areas\n"
    "  hidden FILE [--text] [--layers] (--count | OUT)\n"
    "                 counts, or removes and writes, hidden text and hidden layers\n"
    "  marks FILE     one JSON line per redaction mark, then the pages (from 0) of the\n"
    "                 marks that cannot be used\n"
    "  apply FILE OUT [--pages 1,3]\n"
    "                 applies the redaction marks (of the listed pages, from 1) in an editing\n"
    "                 session, writes OUT and prints the report as JSON\n"
    "  remove-marks FILE OUT\n"
    "                 removes the redaction marks with their pop-ups and replies, writes OUT\n"
    "  survey FILE [CATS]\n"
    "                 counts hidden information; CATS is a comma list of categories 0 to 8\n"
    "                 (all by default); prints {\"category\": N, \"count\": N} per line\n"
    "  sanitize FILE OUT [CATS]\n"
    "                 removes the categories (all by default), writes OUT and prints what\n"
    "                 was removed, one line per category\n";

// Opens without credentials. The open error is printed here with the path, so main only returns
// exit_error on an empty result.
std::optional<pdf::CosDocument> open(const std::string& path) {
  auto bytes = tool_args::read_input_file(path);
  if (!bytes) return std::nullopt;
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!document) {
    fmt::print(stderr, "{}: {}\n", path, document.error().text());
    return std::nullopt;
  }
  return std::move(*document);
}

// Returns the exit status so that a caller can report and leave in one statement. The text goes in
// as an argument, not as the format string, because usage_text holds literal braces that fmt would
// take for fields.
int fail(const std::string& text) {
  fmt::print(stderr, "{}\n", text);
  return exit_error;
}

// The whole file is built in memory first. A document that can't be serialised therefore leaves an
// existing OUT untouched, since only the fopen below truncates it.
int save(const pdf::CosDocument& document, const std::string& out) {
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  if (!bytes) return fail(bytes.error().text());
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) return fail(fmt::format("{}: can't write the file", out));
  const bool written = std::fwrite(bytes->data(), 1, bytes->size(), file) == bytes->size();
  // fclose flushes what is still buffered, so a full disk may show only here. It stands first in
  // the condition so that the file is closed after a short write too, and then the partial file is
  // removed.
  if (std::fclose(file) != 0 || !written) {
    std::remove(out.c_str());
    return fail(fmt::format("{}: can't write the file", out));
  }
  return 0;
}

// Reads the words in groups of four and puts each area's corners in order, so any two opposite
// corners will do: 100 200 50 80 becomes {50, 80, 100, 200}. No words, a count that isn't a
// multiple of four, or one word that isn't a number rejects the whole list.
std::optional<std::vector<redact::Rect>> read_areas(const std::vector<std::string>& words) {
  if (words.empty() || words.size() % 4 != 0) return std::nullopt;
  std::vector<redact::Rect> areas;
  for (std::size_t i = 0; i < words.size(); i += 4) {
    double v[4];
    for (std::size_t k = 0; k < 4; ++k) {
      auto n = tool_args::parse_real(words[i + k]);
      if (!n) return std::nullopt;
      v[k] = *n;
    }
    areas.push_back({std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                     std::max(v[1], v[3])});
  }
  return areas;
}

// Serves both cut and count with the same page walk, so the two look at a page in the same way. An
// absent out means count: the context is told so, one number is printed, and nothing is saved.
int cut_or_count(pdf::CosDocument& document, std::uint64_t page, std::vector<redact::Rect> areas,
                 const std::optional<std::string>& out) {
  // Checked before the subtraction below, because page is unsigned and 0 - 1 would wrap to a huge
  // index.
  if (page == 0) return fail("pages are numbered from 1");
  redact::RemovalStatistics statistics;
  pdf::ImageDecodeBudget content_budget = redact::new_content_budget(document);
  redact::RemovalContext context = redact::new_removal_context(
      std::move(areas), !out.has_value(), statistics, pdf::default_decode_budget(), content_budget);
  auto rewritten = redact::rewrite_page(document, page - 1, context);
  if (!rewritten) return fail(rewritten.error().text());
  if (!out) {
    fmt::print("{}\n", rewritten->found_count);
    return 0;
  }
  // Looked at only after the walk, which uses up the budget, and before OUT is opened. A cut with
  // refused images ends in an error without an output file.
  if (content_budget.refused != 0) {
    return fail(redact::RedactionError::with_kind(redact::RedactionErrorKind::ImageBudget).text());
  }
  // Works on the ids and property lists that rewrite_page reported as removed, so it has to follow
  // the rewrite. It also has to precede the save, so that a failure here leaves no OUT behind.
  if (auto r = redact::inspect_form_resources(document, rewritten->removed_xobject_ids,
                                              rewritten->removed_property_lists);
      !r) {
    return fail(r.error().text());
  }
  // Both requests must be made before save serialises the document. An update appended to the old
  // file would keep the page's former content in the earlier bytes.
  document.require_full_rewrite();
  document.require_new_file_id();
  if (int rc = save(document, *out); rc != 0) return rc;
  // Reached only once OUT is written, so statistics on stdout mean that the cut was saved. Doubled
  // braces are how fmt prints a literal brace.
  fmt::print(
      "{{\"glyphs_removed\": {}, \"images_removed\": {}, \"images_redrawn\": {}, "
      "\"paths_removed\": {}, \"forms_copied\": {}, \"forms_removed_uninspected\": {}, "
      "\"marked_content_texts_cleared\": {}, \"words\": {}, \"text_incomplete\": {}}}\n",
      statistics.glyphs_removed, statistics.images_removed, statistics.images_redrawn,
      statistics.paths_removed, statistics.forms_copied, statistics.forms_removed_uninspected,
      statistics.marked_content_texts_cleared, rewritten->redacted_words.size(),
      rewritten->text_incomplete ? "true" : "false");
  return 0;
}

// Flags and OUT may come in any order. The first word that doesn't start with -- is taken as OUT;
// a second such word or an unknown flag gives the usage text.
int hidden(pdf::CosDocument& document, const std::vector<std::string>& words) {
  bool text = false;
  bool layers = false;
  bool count = false;
  std::optional<std::string> out;
  for (const std::string& w : words) {
    if (w == "--text") {
      text = true;
    } else if (w == "--layers") {
      layers = true;
    } else if (w == "--count") {
      count = true;
    } else if (!out && !w.starts_with("--")) {
      out = w;
    } else {
      return fail(usage_text);
    }
  }
  // Exactly one of --count and OUT is required. The two sides are equal when both are given (true,
  // true) or neither is (false, false), and both cases are refused.
  if (count == out.has_value()) return fail(usage_text);
  auto result = redact::remove_hidden_content(document, text, layers, !count);
  if (!result) return fail(result.error().text());
  if (count) {
    // Copied and sorted so that the printed list doesn't depend on the order in which the groups
    // were collected.
    std::vector<pdf::CosObjectId> kept(result->kept_groups.begin(), result->kept_groups.end());
    std::sort(kept.begin(), kept.end());
    std::string groups;
    for (const auto& id : kept) groups += (groups.empty() ? "" : " ") + id.text();
    fmt::print("{}\nkept groups: {}\n", result->count, groups);
    return 0;
  }
  return save(document, *out);
}

// Has no default label, so a compiler that warns about unhandled enumerators points here when a
// font is added. Helvetica leaves the switch, which gives each path a return value.
const char* font_name(redact::OverlayFont font) {
  switch (font) {
    case redact::OverlayFont::Times:
      return "Times";
    case redact::OverlayFont::Courier:
      return "Courier";
    case redact::OverlayFont::Helvetica:
      break;
  }
  return "Helvetica";
}

int list_marks(const pdf::CosDocument& document) {
  const redact::MarkReading reading = redact::read_redaction_marks(document);
  for (const redact::RedactionMark& mark : reading.marks) {
    nlohmann::ordered_json line;
    line["page"] = mark.page_index;
    line["annotation"] = mark.annotation.text();
    line["areas"] = mark.areas;
    // The two branches of a conditional need a common type, so the null is wrapped as JSON too. A
    // mark without an interior colour keeps the key, with null as its value.
    line["interior_color"] = mark.interior_color ? nlohmann::ordered_json(*mark.interior_color)
                                                 : nlohmann::ordered_json(nullptr);
    line["overlay_text"] = mark.overlay_text;
    line["font"] = font_name(mark.font);
    line["font_size"] = mark.font_size;
    line["text_color"] = mark.text_color;
    line["quadding"] = mark.quadding;
    line["repeat"] = mark.repeat;
    // The indent of -1 keeps a mark on one line. The replace handler puts U+FFFD for bytes that
    // aren't valid UTF-8, such as in an overlay text, where the default handler would throw.
    fmt::print("{}\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  // Printed even when there are no marks or no unusable ones, so a reader of the output can rely
  // on this last line.
  fmt::print("{}\n", nlohmann::ordered_json{{"unusable_pages", reading.unusable_pages}}.dump());
  return 0;
}

// The number of removed marks is printed after the save, so a number on stdout means that OUT was
// written.
int remove_marks(pdf::CosDocument& document, const std::string& out) {
  auto removed = redact::remove_redaction_marks(document);
  if (!removed) return fail(removed.error().text());
  // Written whole, so that the removed annotations leave the file.
  document.require_full_rewrite();
  if (int rc = save(document, out); rc != 0) return rc;
  fmt::print("{}\n", *removed);
  return 0;
}

// "1,3" as page indexes from 0.
std::optional<std::vector<std::uint64_t>> read_page_list(const std::string& text) {
  std::vector<std::uint64_t> pages;
  std::size_t start = 0;
  // Traced with "1,3": the first piece ends at the comma at 1 and gives index 0, the next starts
  // at 2, ends at the text's size 3 and gives index 2, then start is 4 and the loop ends. With <=,
  // an empty text or the empty piece after a last comma is still handed to the parser.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    auto n = tool_args::parse_number(text.substr(start, comma - start));
    // Zero is refused before the subtraction, as no index stands for it. One bad piece rejects the
    // whole list.
    if (!n || *n == 0) return std::nullopt;
    pages.push_back(*n - 1);
    start = comma + 1;
  }
  return pages;
}

// Takes the whole argument list, so args[1] is FILE and args[2] is OUT, and the list has three
// words or, with --pages and its value, five. Without --pages the optional stays empty and is
// passed to the batch that way.
int apply_marks(const std::vector<std::string>& args) {
  std::optional<std::vector<std::uint64_t>> pages;
  if (args.size() == 5) {
    if (args[3] != "--pages") return fail(usage_text);
    pages = read_page_list(args[4]);
    if (!pages) return fail(usage_text);
  } else if (args.size() != 3) {
    return fail(usage_text);
  }
  const std::string& path = args[1];
  auto bytes = tool_args::read_input_file(path);
  if (!bytes) return exit_error;
  varnosta::engine::EngineSession session = varnosta::engine::session_new();
  // Set before the file is opened, so that the setting already holds while the session opens it.
  varnosta::engine::set_scripts_off(session, true);
  auto opened = varnosta::engine::open_for_editing(session, path, bytes);
  if (!opened) return fail(fmt::format("{}: {}", path, brenvik::open_error_text(opened.error())));
  auto applied = varnosta::engine::apply_batch_with_history(session, *opened,
                                                            varnosta::engine::ApplyRedactions{pages});
  if (!applied) return fail(applied.error().text());
  // The session owns the document and opened only identifies it. It is looked up after the batch,
  // because the bytes and the report read below are results of the batch.
  auto document = varnosta::engine::find_document(session, *opened);
  if (!document) return fail(document.error().text());
  // These bytes are written as they stand, without a call to save or another serialisation.
  const pdf::SharedBuffer& committed = (*document)->committed_bytes;
  std::FILE* file = std::fopen(args[2].c_str(), "wb");
  if (file == nullptr) return fail(fmt::format("{}: can't write the file", args[2]));
  const bool written = std::fwrite(committed->data(), 1, committed->size(), file) == committed->size();
  if (std::fclose(file) != 0 || !written) {
    std::remove(args[2].c_str());
    return fail(fmt::format("{}: can't write the file", args[2]));
  }
  const std::optional<redact::RedactionReport>& report = (*document)->last_redaction;
  // Tested before the dereferences below. A missing report is an error and isn't printed as a
  // report with empty values.
  if (!report) return fail("the batch left no redaction report");
  nlohmann::ordered_json line;
  std::vector<std::string> overlays;
  for (const auto& id : report->placed_overlays) overlays.push_back(id.text());
  line["placed_overlays"] = overlays;
  line["outline_titles"] = report->names_result.outline_titles;
  line["attachments"] = report->names_result.attachments;
  line["annotations"] = report->names_result.annotations;
  line["other_metadata"] = report->names_result.other_metadata;
  line["text_unknown"] = report->names_result.text_unknown;
  line["pdfa"] = report->pdfa;
  line["pdfua"] = report->pdfua;
  fmt::print("{}\n", line.dump());
  return 0;
}

// A comma list of category numbers; none for anything else.
std::optional<std::vector<std::uint8_t>> read_categories(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::size_t start = 0;
  // Splits as read_page_list does but without the shift by one: "0,8" gives {0, 8}. Repeated
  // numbers are kept as given.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    auto n = tool_args::parse_number(text.substr(start, comma - start));
    // The bound is checked on the parsed number, before the cast to eight bits, which would turn
    // 256 into category 0.
    if (!n || *n >= redact::hidden_category_count) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(*n));
    start = comma + 1;
  }
  return out;
}

// Shared by survey and sanitize, so what was found and what was removed come out in the same form
// and can be compared line by line.
void print_findings(const std::vector<redact::HiddenInfoFinding>& findings) {
  for (const redact::HiddenInfoFinding& f : findings) {
    fmt::print("{{\"category\": {}, \"count\": {}}}\n", static_cast<unsigned>(f.category), f.count);
  }
}

// Starts from the full list, which a given CATS replaces as a whole. The document is const here
// and nothing is written.
int survey(const pdf::CosDocument& document, const std::vector<std::string>& rest) {
  std::vector<std::uint8_t> categories(std::begin(redact::all_hidden_categories),
                                       std::end(redact::all_hidden_categories));
  if (rest.size() > 1) return fail(usage_text);
  if (rest.size() == 1) {
    auto chosen = read_categories(rest[0]);
    if (!chosen) return fail(usage_text);
    categories = std::move(*chosen);
  }
  print_findings(redact::find_hidden_information(document, categories));
  return 0;
}

// rest[0] is OUT and rest[1], when given, the category list. Both are checked before the document
// is changed, and the findings are printed only after the save has succeeded.
int sanitize(pdf::CosDocument& document, const std::vector<std::string>& rest) {
  if (rest.empty() || rest.size() > 2) return fail(usage_text);
  std::expected<std::vector<redact::HiddenInfoFinding>, redact::RedactionError> removed;
  if (rest.size() == 2) {
    auto chosen = read_categories(rest[1]);
    if (!chosen) return fail(usage_text);
    removed = redact::sanitize_categories(document, *chosen);
  } else {
    removed = redact::sanitize_all(document);
  }
  if (!removed) return fail(removed.error().text());
  if (int rc = save(document, rest[0]); rc != 0) return rc;
  print_findings(*removed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answer = base::answer_usage(argc, argv, usage_text,
                                       {{"--text", 0}, {"--layers", 0}, {"--count", 0}, {"--pages", 1}})) {
    return *answer;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return fail(usage_text);
  const std::string& command = args[0];
  // Branches off before the open below because this command reads the file itself, into an editing
  // session.
  if (command == "apply") return apply_marks(args);
  auto document = open(args[1]);
  if (!document) return exit_error;
  // The smallest cut has eight words: the command, FILE, PAGE, four coordinates and OUT. The slice
  // from index 3 to the last word but one then holds four, and read_areas refuses a slice such as
  // the six of a ten-word call.
  if (command == "cut" && args.size() >= 8) {
    auto page = tool_args::parse_number(args[2]);
    auto areas = read_areas(std::vector<std::string>(args.begin() + 3, args.end() - 1));
    if (!page || !areas) return fail(usage_text);
    return cut_or_count(*document, *page, std::move(*areas), args.back());
  }
  // One word fewer than cut, as there is no OUT, and the slice of coordinates runs to the end.
  if (command == "count" && args.size() >= 7) {
    auto page = tool_args::parse_number(args[2]);
    auto areas = read_areas(std::vector<std::string>(args.begin() + 3, args.end()));
    if (!page || !areas) return fail(usage_text);
    return cut_or_count(*document, *page, std::move(*areas), std::nullopt);
  }
  if (command == "marks" && args.size() == 2) return list_marks(*document);
  if (command == "remove-marks" && args.size() == 3) return remove_marks(*document, args[2]);
  // This command and the two below get the words after FILE and check their number themselves.
  if (command == "survey") return survey(*document, std::vector<std::string>(args.begin() + 2, args.end()));
  if (command == "sanitize") return sanitize(*document, std::vector<std::string>(args.begin() + 2, args.end()));
  if (command == "hidden") {
    return hidden(*document, std::vector<std::string>(args.begin() + 2, args.end()));
  }
  // Unknown commands and wrong word counts end here, after FILE was opened. An unreadable file is
  // therefore reported ahead of a mistyped command.
  return fail(usage_text);
}
