/*
 * Runs the text edits of one page through an engine session and saves the committed bytes. Each
 * command checks its arguments, opens the file, applies one batch and only then writes the output,
 * so a refusal on the way leaves the output path alone. The rewrite and line commands first try
 * their edit on a copy of the document, which supplies the text they print. The JSON readers turn
 * a styled request into its struct field by field and stop at the first value they can't accept.
 */
#include "rewrite_commands.hpp"

#include "brenvik/open_error.hpp"
#include "edit/edited_line.hpp"
#include "edit/paragraph_rewrite.hpp"
#include "engine/apply_batch.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"
#include "tool_args.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>

namespace varnosta::edit_tool {
namespace {

using nlohmann::json;

// Whole numbers are accepted as well as fractions, so 12 gives 12.0, but a quoted "12" is refused.
// The key serves only for the message.
std::expected<double, std::string> real_of(const json& value, const char* key) {
  if (!value.is_number()) return std::unexpected(fmt::format("{} must be a number", key));
  return value.get<double>();
}

// The field set to the number, or the message that it must be one.
std::expected<void, std::string> set_number(std::optional<double>& field, const json& value, const std::string& key) {
  auto v = real_of(value, key.c_str());
  if (!v) return std::unexpected(v.error());
  field = *v;
  return {};
}

std::expected<edit::Rgb, std::string> rgb_of(const json& value, const char* key) {
  // The length is tested before the loop indexes the array: [1, 0] is refused here and value[2] is
  // never reached.
  if (!value.is_array() || value.size() != 3) return std::unexpected(fmt::format("{} must be three numbers", key));
  edit::Rgb out{};
  for (std::size_t i = 0; i < 3; ++i) {
    auto v = real_of(value[i], key);
    if (!v) return std::unexpected(v.error());
    out[i] = *v;
  }
  return out;
}

std::expected<std::pair<double, double>, std::string> pair_of(const json& value, const char* key) {
  if (!value.is_array() || value.size() != 2) return std::unexpected(fmt::format("{} must be two numbers", key));
  // Both halves are read before either is tested, and a bad one gets the same message as a wrong
  // length.
  auto a = real_of(value[0], key), b = real_of(value[1], key);
  if (!a || !b) return std::unexpected(fmt::format("{} must be two numbers", key));
  return std::pair{*a, *b};
}

std::expected<std::uint8_t, std::string> byte_of(const json& value, const char* key) {
  // Negative numbers and fractions, even 2.0, are not unsigned in nlohmann::json and are refused.
  // The comparison is made on 64 bits, before the cast: 256 is refused instead of being narrowed
  // to 0.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255) {
    return std::unexpected(fmt::format("{} must be a number from 0 to 255", key));
  }
  return static_cast<std::uint8_t>(value.get<std::uint64_t>());
}

std::expected<std::size_t, std::string> offset_of(const json& value, const char* key) {
  // Only the kind of number is checked here, so -1 and 1.5 are refused; whether the offset falls
  // inside the text is not known at this point.
  if (!value.is_number_unsigned()) return std::unexpected(fmt::format("{} must be a byte offset", key));
  return static_cast<std::size_t>(value.get<std::uint64_t>());
}

// {"bold": true, "italic": false, "family": 1}; every member optional.
std::expected<edit::FontChoice, std::string> font_choice_of(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("font_choice must be an object"));
  // Members left out of the JSON keep the value FontChoice starts with, so an empty object is
  // accepted.
  edit::FontChoice choice;
  for (const auto& [key, member] : value.items()) {
    if (key == "bold" || key == "italic") {
      if (!member.is_boolean()) return std::unexpected(fmt::format("font_choice {} must be true or false", key));
      (key == "bold" ? choice.bold : choice.italic) = member.get<bool>();
    } else if (key == "family") {
      auto family = byte_of(member, "font_choice family");
      if (!family) return std::unexpected(family.error());
      choice.family = *family;
    } else {
      // An unknown key is an error, so a misspelling such as "Bold" is reported and not silently
      // ignored.
      return std::unexpected(fmt::format("font_choice has no field {}", key));
    }
  }
  return choice;
}

// One style range: start and end byte offsets and its own formatting.
std::expected<edit::StyleRange, std::string> style_range_of(const json& value) {
  if (!value.is_object()) return std::unexpected(std::string("each of ranges must be an object"));
  edit::StyleRange r;
  // The flags record that the keys were present, which the values can't show: a start of 0 is
  // valid and would look the same as a missing one.
  bool has_start = false, has_end = false;
  for (const auto& [key, member] : value.items()) {
    // Starts as success. Only the branches that go through set_real store a result in it, checked
    // once after the chain; the other branches return their own error directly.
    std::expected<void, std::string> ok;
    const auto set_real = [&](std::optional<double>& field) { return set_number(field, member, key); };
    if (key == "start" || key == "end") {
      auto v = offset_of(member, key.c_str());
      if (!v) return std::unexpected(v.error());
      (key == "start" ? r.start : r.end) = *v;
      (key == "start" ? has_start : has_end) = true;
    } else if (key == "font_size") ok = set_real(r.font_size);
    else if (key == "char_spacing") ok = set_real(r.char_spacing);
    else if (key == "horizontal_scale") ok = set_real(r.horizontal_scale);
    else if (key == "fill_color") {
      auto v = rgb_of(member, "fill_color");
      if (!v) return std::unexpected(v.error());
      r.fill_color = *v;
    } else if (key == "underline") {
      if (!member.is_boolean()) return std::unexpected(std::string("underline must be true or false"));
      r.underline = member.get<bool>();
    } else if (key == "font_resource") {
      if (!member.is_string()) return std::unexpected(std::string("font_resource must be a text"));
      r.font_resource = member.get<std::string>();
    } else if (key == "font_choice") {
      auto v = font_choice_of(member);
      if (!v) return std::unexpected(v.error());
      r.font_choice = *v;
    } else {
      return std::unexpected(fmt::format("a range has no field {}", key));
    }
    if (!ok) return std::unexpected(ok.error());
  }
  if (!has_start || !has_end) return std::unexpected(std::string("each of ranges needs a start and an end"));
  return r;
}

// One style source: start and end byte offsets and the page line (from 0)
// it takes its look from.
std::expected<edit::StyleSource, std::string> style_source_of(const json& value) {
  // All three keys are required up front, so the loop below only has to refuse extra keys and
  // wrong values.
  if (!value.is_object() || !value.contains("start") || !value.contains("end") || !value.contains("line")) {
    return std::unexpected(std::string("each of sources must be an object with start, end and line"));
  }
  edit::StyleSource s;
  for (const auto& [key, member] : value.items()) {
    if (key != "start" && key != "end" && key != "line") return std::unexpected(fmt::format("a source has no field {}", key));
    // The line number goes through the same reader as the two offsets, so it too must be a whole
    // number of at least 0.
    auto v = offset_of(member, key.c_str());
    if (!v) return std::unexpected(v.error());
    (key == "start" ? s.start : key == "end" ? s.end : s.line) = *v;
  }
  return s;
}

// Returns 0 on success and 1 on failure, and leaves the message to the caller. A file that was
// opened but not completely written is removed, so no truncated output stays behind.
int write_file(std::span<const std::uint8_t> bytes, const std::string& out) {
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) return 1;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    std::remove(out.c_str());
    return 1;
  }
  return 0;
}

// Keeps the session together with the id of the document opened in it, since each later call needs
// both. The id means nothing until open_session has stored the real one.
struct OpenedFile {
  engine::EngineSession session = engine::session_new();
  std::uint64_t id = 0;
};

// The result is a unique_ptr, so returning it hands over a pointer and the session itself stays
// where it was built. On a failed open the pointer goes out of scope and the session is destroyed
// with it.
std::expected<std::unique_ptr<OpenedFile>, std::string> open_session(const std::string& path) {
  auto bytes = tool_args::read_input_file(path);
  if (!bytes) return std::unexpected(fmt::format("cannot read {}", path));
  auto opened = std::make_unique<OpenedFile>();
  engine::set_scripts_off(opened->session, true);
  auto id = engine::open_for_editing(opened->session, path, bytes);
  if (!id) return std::unexpected(fmt::format("{}: {}", path, brenvik::open_error_text(id.error())));
  opened->id = *id;
  return opened;
}

std::expected<void, std::string> write_committed(OpenedFile& opened, const std::string& out) {
  // The document is found again by its id, not kept from before the edit. Call this after the
  // batch has succeeded, so that the bytes fetched include the edit.
  auto document = engine::find_document(opened.session, opened.id);
  if (!document) return std::unexpected(document.error().text());
  const pdf::SharedBuffer& committed = (*document)->committed_bytes;
  if (write_file(std::span<const std::uint8_t>(committed->data(), committed->size()), out) != 0) {
    return std::unexpected(fmt::format("{}: can't write the file", out));
  }
  return {};
}

std::expected<std::uint64_t, std::string> index_from_one(const std::string& text, const char* what) {
  const auto n = tool_args::parse_number<std::uint64_t>(text);
  // A page, paragraph or line of 0 is refused here, because subtracting 1 from it would wrap round
  // to a huge index. "3" gives 2, the index the engine actions are given.
  if (!n || *n == 0) return std::unexpected(fmt::format("invalid {} number {}", what, text));
  return *n - 1;
}

}  // namespace

std::expected<edit::StyledTextRequest, std::string> parse_styled_request(const std::string& json_text) {
  // The last argument turns exceptions off: malformed text comes back as a discarded value, tested
  // on the next line. Valid JSON that is not an object, such as [1], is refused there too.
  const json j = json::parse(json_text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(std::string("the request must be a JSON object"));
  edit::StyledTextRequest r;
  // The json type keeps its keys sorted, so fields are visited by name and not as written. With
  // both "width" and "bold" wrong, the message is about "bold".
  for (const auto& [key, value] : j.items()) {
    std::expected<void, std::string> ok;
    const auto set_real = [&](std::optional<double>& field) { return set_number(field, value, key); };
    // The return type is deduced, so the error and the success must both be spelled as the same
    // std::expected type; a bare std::unexpected would not compile beside the other return. The
    // field is set only once all three numbers have been read.
    const auto set_rgb = [&](std::optional<edit::Rgb>& field) {
      auto v = rgb_of(value, key.c_str());
      if (!v) return std::expected<void, std::string>(std::unexpected(v.error()));
      field = *v;
      return std::expected<void, std::string>();
    };
    const auto set_pair = [&](std::optional<std::pair<double, double>>& field) {
      auto v = pair_of(value, key.c_str());
      if (!v) return std::expected<void, std::string>(std::unexpected(v.error()));
      field = *v;
      return std::expected<void, std::string>();
    };
    if (key == "font_size") ok = set_real(r.font_size);
    else if (key == "line_spacing") ok = set_real(r.line_spacing);
    else if (key == "char_spacing") ok = set_real(r.char_spacing);
    else if (key == "horizontal_scale") ok = set_real(r.horizontal_scale);
    else if (key == "width") ok = set_real(r.width);
    else if (key == "fill_color") ok = set_rgb(r.fill_color);
    else if (key == "cover_color") ok = set_rgb(r.cover_color);
    else if (key == "offset") ok = set_pair(r.offset);
    else if (key == "cover_span") ok = set_pair(r.cover_span);
    else if (key == "mark" || key == "alignment") {
      // Both fields are held to one byte; which of the 256 values have a meaning is not decided
      // here.
      auto v = byte_of(value, key.c_str());
      if (!v) return std::unexpected(v.error());
      (key == "mark" ? r.mark : r.alignment) = *v;
    } else if (key == "row_alignments") {
      if (!value.is_array()) return std::unexpected(std::string("row_alignments must be a list of numbers"));
      for (const json& a : value) {
        auto v = byte_of(a, "row_alignments");
        if (!v) return std::unexpected(v.error());
        // Values are appended in the order of the list, and an empty list leaves the vector as if
        // the key were absent.
        r.row_alignments.push_back(*v);
      }
    } else if (key == "underline" || key == "bold") {
      if (!value.is_boolean()) return std::unexpected(fmt::format("{} must be true or false", key));
      (key == "underline" ? r.underline : r.bold) = value.get<bool>();
    } else if (key == "font_resource") {
      if (!value.is_string()) return std::unexpected(std::string("font_resource must be a text"));
      r.font_resource = value.get<std::string>();
    } else if (key == "font_choice") {
      auto choice = font_choice_of(value);
      if (!choice) return std::unexpected(choice.error());
      r.font_choice = *choice;
    } else if (key == "ranges" || key == "sources") {
      if (!value.is_array()) return std::unexpected(fmt::format("{} must be a list of objects", key));
      // One bad item refuses the whole request: the function returns the message and the items
      // already collected are dropped with r.
      for (const json& item : value) {
        if (key == "ranges") {
          auto range = style_range_of(item);
          if (!range) return std::unexpected(range.error());
          r.ranges.push_back(std::move(*range));
        } else {
          auto source = style_source_of(item);
          if (!source) return std::unexpected(source.error());
          r.sources.push_back(*source);
        }
      }
    } else {
      return std::unexpected(fmt::format("the request has no field {}", key));
    }
    if (!ok) return std::unexpected(ok.error());
  }
  return r;
}

std::expected<std::string, std::string> rewrite_command(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  edit::StyledTextRequest request;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The option may stand anywhere after the command name, and a repeated one replaces the
    // earlier request whole. Without a value after it, --request counts as a positional argument:
    // following the five others it makes six, and the usage message is returned.
    if (args[i] == "--request" && i + 1 < args.size()) {
      auto parsed = parse_styled_request(args[++i]);
      if (!parsed) return std::unexpected(parsed.error());
      request = std::move(*parsed);
    } else {
      rest.push_back(args[i]);
    }
  }
  // The command name was skipped, so here FILE is rest[0], while the other commands in this file
  // find it at args[1].
  if (rest.size() != 5) return std::unexpected(std::string("usage: varnosta-edit rewrite FILE PAGE PARA TEXT OUT [--request JSON]"));
  auto page = index_from_one(rest[1], "page");
  if (!page) return std::unexpected(page.error());
  auto paragraph = index_from_one(rest[2], "paragraph");
  if (!paragraph) return std::unexpected(paragraph.error());
  auto opened = open_session(rest[0]);
  if (!opened) return std::unexpected(opened.error());
  // The batch drops the edit's notice: the same rewrite on a copy gives it.
  std::optional<std::string> notice;
  {
    auto document = engine::find_document((*opened)->session, (*opened)->id);
    if (!document) return std::unexpected(document.error().text());
    if ((*document)->document) {
      // The trial must come before the batch and work on a copy. On the session's own document the
      // text would be rewritten twice, and after the batch the paragraph would no longer be the
      // one asked about.
      pdf::CosDocument copy = *(*document)->document;
      auto rewritten = edit::rewrite_paragraph(copy, *page, *paragraph, rest[3], request);
      // A refusal on the copy ends the command before the session is changed or the output opened.
      if (!rewritten) return std::unexpected(rewritten.error().text());
      notice = std::move(*rewritten);
    }
  }
  engine::EditParagraph action;
  action.page = *page;
  action.paragraph = *paragraph;
  action.text = rest[3];
  // The request given to the trial is passed on unchanged, so the notice describes the same edit
  // as the one saved.
  action.request = request;
  auto applied = engine::apply_batch_with_history((*opened)->session, (*opened)->id, std::move(action));
  if (!applied) return std::unexpected(applied.error().text());
  if (auto written = write_committed(**opened, rest[4]); !written) return std::unexpected(written.error());
  return notice.value_or("") + "\n";
}

std::expected<std::string, std::string> grouped_command(const std::vector<std::string>& args) {
  if (args.size() != 4) return std::unexpected(std::string("usage: varnosta-edit grouped FILE PAGE OUT"));
  auto page = index_from_one(args[2], "page");
  if (!page) return std::unexpected(page.error());
  auto opened = open_session(args[1]);
  if (!opened) return std::unexpected(opened.error());
  auto applied = engine::apply_batch_with_history((*opened)->session, (*opened)->id, engine::PrepareGroupedText{*page});
  if (!applied) return std::unexpected(applied.error().text());
  if (auto written = write_committed(**opened, args[3]); !written) return std::unexpected(written.error());
  json out = json::object();
  json left = json::array();
  // A batch can succeed without a result to report; the counts are then given as 0, so the JSON
  // has the same keys either way.
  if (*applied) {
    out["prepared"] = (*applied)->prepared;
    out["repaired_fonts"] = (*applied)->repaired;
    std::size_t at = 0;
    const std::string& text = (*applied)->text;
    // Splits the text at its line feeds. For "a\nb" the first pass finds the feed at 1, stores "a"
    // and moves to 2; the second finds none, so min gives the size 3, "b" is stored and at becomes
    // 4, which ends the loop. The test for empty text is needed because 0 <= 0 would otherwise
    // store one empty entry.
    while (!text.empty() && at <= text.size()) {
      const std::size_t feed = std::min(text.find('\n', at), text.size());
      left.push_back(text.substr(at, feed - at));
      at = feed + 1;
    }
  } else {
    out["prepared"] = 0;
    out["repaired_fonts"] = 0;
  }
  out["left_intact"] = left;
  return out.dump() + "\n";
}

std::expected<std::string, std::string> edit_line_command(const std::vector<std::string>& args) {
  if (args.size() != 6) return std::unexpected(std::string("usage: varnosta-edit edit-line FILE PAGE LINE TEXT OUT"));
  auto page = index_from_one(args[2], "page");
  if (!page) return std::unexpected(page.error());
  auto line = index_from_one(args[3], "line");
  if (!line) return std::unexpected(line.error());
  auto opened = open_session(args[1]);
  if (!opened) return std::unexpected(opened.error());
  // The batch drops the font note: the same edit on a copy gives it.
  std::optional<std::string> note;
  {
    auto document = engine::find_document((*opened)->session, (*opened)->id);
    if (!document) return std::unexpected(document.error().text());
    if ((*document)->document) {
      // As in rewrite_command, the trial edit runs on a copy and before the batch, so the
      // session's document is edited once and a refused line stops the command here.
      pdf::CosDocument copy = *(*document)->document;
      auto edited = edit::edit_text_line(copy, *page, *line, args[4]);
      if (!edited) return std::unexpected(edited.error().text());
      note = std::move(*edited);
    }
  }
  auto applied =
      engine::apply_batch_with_history((*opened)->session, (*opened)->id, engine::EditText{*page, *line, args[4]});
  if (!applied) return std::unexpected(applied.error().text());
  // Reached only when the batch has succeeded, so the output path is not touched by a refused
  // edit.
  if (auto written = write_committed(**opened, args[5]); !written) return std::unexpected(written.error());
  return note.value_or("") + "\n";
}

}  // namespace varnosta::edit_tool
