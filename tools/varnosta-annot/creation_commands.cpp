/*
 * Turns JSON requests and command arguments into comment edits on a PDF and returns the resulting
 * bytes. Creating, stamping, marking and locking open a session and go through run, which applies
 * one engine action. Turning a stamp and setting opacity skip the session: they open the document,
 * edit it and save incrementally. Pages in the JSON count from 0, while the page arguments of the
 * other commands count from 1 and are lowered by one before use. New positions are worked out
 * before an action runs, because the action changes the counts they rest on.
 */
#include "creation_commands.hpp"

#include "annot/comment_access.hpp"
#include "annot/comment_edits.hpp"
#include "annot/draw.hpp"
#include "annot/picture_stamp.hpp"
#include "engine/apply_batch.hpp"
#include "engine/edit_action.hpp"
#include "engine/session_document.hpp"
#include "pdf/open_document.hpp"
#include "pdf/incremental_save.hpp"
#include "opened_document.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace varnosta::annot_tool {
namespace {

using nlohmann::json;

// Thrown by the JSON readers below and caught in create_comments, which puts the request's number
// in front of the text. Code that calls these readers from elsewhere has to catch it too.
struct BadRequest {
  std::string text;
};

// The position of a name is its CommentKind value, since record_of casts the index: "Line" is 4
// and "PictureStamp" is 13. The order must therefore follow the enum. The array size must match
// the number of names, or the rest would be null pointers that the search compares with a string.
constexpr std::array<const char*, 20> kind_names = {
    "Note",    "TextMarkup",    "Rectangle",      "Oval",     "Line",         "FreehandHighlight", "Pencil",
    "TextBox", "Typewriter",    "FillSignMark",   "InkSignature", "StandardStamp", "TypedSignature",
    "PictureStamp", "Redact",   "Polygon",        "ConnectedLines", "Callout", "InsertedText", "FileAttachment"};

// Whole numbers and fractions both pass, but a quoted "12" is refused. The key serves only the
// message.
double number_of(const json& value, const char* key) {
  if (!value.is_number()) throw BadRequest{fmt::format("\"{}\" holds a number where it has something else", key)};
  return value.get<double>();
}

// The length must match exactly: with N = 4, a list of three or five numbers is refused. An
// element that isn't a number is reported under the same key as the list.
template <std::size_t N>
std::array<double, N> numbers_of(const json& value, const char* key) {
  if (!value.is_array() || value.size() != N) throw BadRequest{fmt::format("\"{}\" is {} numbers", key, N)};
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = number_of(value[i], key);
  return out;
}

// [[0, 0], [10, 5]] gives two points, and an empty list gives none. Each point must have exactly
// two numbers.
std::vector<annot::Point> points_of(const json& value, const char* key) {
  if (!value.is_array()) throw BadRequest{fmt::format("\"{}\" is a list of [x, y] points", key)};
  std::vector<annot::Point> out;
  for (const json& p : value) {
    const auto xy = numbers_of<2>(p, key);
    out.emplace_back(xy[0], xy[1]);
  }
  return out;
}

// Negative numbers and fractions fail the unsigned test, and so does 2.0. The comparison is made
// in 64 bits before narrowing, so 4294967296 is refused and doesn't turn into 0.
unsigned small_number(const json& value, const char* key, unsigned largest) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > largest) {
    throw BadRequest{fmt::format("\"{}\" is a whole number from 0 to {}", key, largest)};
  }
  return static_cast<unsigned>(value.get<std::uint64_t>());
}

std::string text_of(const json& value, const char* key) {
  if (!value.is_string()) throw BadRequest{fmt::format("\"{}\" is a text", key)};
  return value.get<std::string>();
}

// Only true and false pass; 0 and 1 are refused.
bool flag_of(const json& value, const char* key) {
  if (!value.is_boolean()) throw BadRequest{fmt::format("\"{}\" is true or false", key)};
  return value.get<bool>();
}

pdf::SharedBuffer read_bytes(const std::filesystem::path& path) {
  // Binary mode keeps line ends as they are on platforms that would translate them.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BadRequest{fmt::format("cannot read {}", path.string())};
  // The extra parentheses around the first iterator make this a variable. Without them the line
  // would declare a function.
  pdf::ByteBuffer bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::make_shared<const pdf::ByteBuffer>(std::move(bytes));
}

// Fields left out keep the defaults of OverlayTextStyle. An unknown field is refused, so a
// misspelt name is reported and not silently dropped.
annot::OverlayTextStyle overlay_style_of(const json& value) {
  if (!value.is_object()) throw BadRequest{"\"overlay_style\" is an object"};
  annot::OverlayTextStyle style;
  for (const auto& [key, v] : value.items()) {
    if (key == "size") {
      style.size = number_of(v, "size");
    } else if (key == "colour") {
      style.colour = numbers_of<3>(v, "colour");
    } else if (key == "alignment") {
      // 255 is the largest value that the cast to uint8_t keeps unchanged.
      style.alignment = static_cast<std::uint8_t>(small_number(v, "alignment", 255));
    } else if (key == "font") {
      style.font = static_cast<std::uint8_t>(small_number(v, "font", 2));
    } else if (key == "repeat") {
      style.repeat = flag_of(v, "repeat");
    } else {
      throw BadRequest{fmt::format("\"overlay_style\" has no field \"{}\"", key)};
    }
  }
  return style;
}

// Only "kind" is required here, and it is settled before the other fields are read. Fields left
// out keep the defaults of CommentRecord, and a field is stored whatever the kind is. The base
// path matters only for "file_path".
annot::CommentRecord record_of(const json& value, const std::filesystem::path& base) {
  if (!value.is_object()) throw BadRequest{"a request is an object"};
  annot::CommentRecord r;
  const auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) throw BadRequest{"\"kind\" names the kind of comment"};
  const auto named = std::find(kind_names.begin(), kind_names.end(), kind->get<std::string>());
  if (named == kind_names.end()) throw BadRequest{fmt::format("there is no comment kind \"{}\"", kind->get<std::string>())};
  // The distance from the start of the table is the enum value.
  r.kind = static_cast<annot::CommentKind>(named - kind_names.begin());
  for (const auto& [key, v] : value.items()) {
    const char* k = key.c_str();
    // Already read above. Without this skip it would reach the last branch and be refused as an
    // unknown field.
    if (key == "kind") continue;
    if (key == "page") {
      // Only the type is checked here, as the document isn't open yet. A page the file lacks is
      // reported later, when the positions are worked out.
      if (!v.is_number_unsigned()) throw BadRequest{"\"page\" is a page index from 0"};
      r.page = v.get<std::uint64_t>();
    } else if (key == "rect") {
      r.rect = numbers_of<4>(v, k);
    } else if (key == "points") {
      r.points = points_of(v, k);
    } else if (key == "strokes") {
      if (!v.is_array()) throw BadRequest{"\"strokes\" is a list of point lists"};
      // One level deeper than "points": each stroke is a point list of its own, so one comment can
      // hold several separate strokes.
      for (const json& stroke : v) r.strokes.push_back(points_of(stroke, k));
    } else if (key == "quads") {
      if (!v.is_array()) throw BadRequest{"\"quads\" is a list of eight numbers each"};
      // Each quad is a list of exactly eight numbers. A flat list of sixteen for two quads is
      // refused.
      for (const json& q : v) r.quads.push_back(numbers_of<8>(q, k));
    } else if (key == "colour") {
      r.colour = numbers_of<3>(v, k);
    } else if (key == "fill") {
      r.fill = numbers_of<3>(v, k);
    } else if (key == "border_colour") {
      r.border_colour = numbers_of<3>(v, k);
    } else if (key == "opacity") {
      r.opacity = number_of(v, k);
    } else if (key == "fill_opacity") {
      r.fill_opacity = number_of(v, k);
    } else if (key == "text_opacity") {
      r.text_opacity = number_of(v, k);
    } else if (key == "width") {
      r.width = number_of(v, k);
    } else if (key == "border_shape") {
      r.border_shape = static_cast<std::uint8_t>(small_number(v, k, 2));
    } else if (key == "contents") {
      r.contents = text_of(v, k);
    } else if (key == "author") {
      r.author = text_of(v, k);
    } else if (key == "markup_style") {
      // The limit is written as a number, so a value added to the enum is refused until the limit
      // is raised. The same holds for the other enum casts below.
      r.markup_style = static_cast<annot::MarkupStyle>(small_number(v, k, 3));
    } else if (key == "line_endings") {
      if (!v.is_array() || v.size() != 2) throw BadRequest{"\"line_endings\" is two numbers from 0 to 9"};
      for (std::size_t i = 0; i < 2; ++i) {
        r.line_endings[i] = static_cast<annot::LineEnding>(small_number(v[i], k, 9));
      }
    } else if (key == "arrow_ending") {
      r.arrow_ending = static_cast<annot::LineEnding>(small_number(v, k, 9));
    } else if (key == "fill_sign_mark") {
      r.fill_sign_mark = static_cast<annot::FillSignMark>(small_number(v, k, 3));
    } else if (key == "cloud") {
      r.cloud = flag_of(v, k);
    } else if (key == "note_icon") {
      r.note_icon = static_cast<std::uint8_t>(small_number(v, k, 255));
    } else if (key == "attachment_icon") {
      r.attachment_icon = static_cast<std::uint8_t>(small_number(v, k, 3));
    } else if (key == "font_size") {
      r.font_size = number_of(v, k);
    } else if (key == "stamp") {
      r.stamp = static_cast<annot::StampKind>(small_number(v, k, 255));
    } else if (key == "by_line") {
      r.by_line = text_of(v, k);
    } else if (key == "label") {
      r.label = text_of(v, k);
    } else if (key == "picture") {
      if (!v.is_array() || v.size() != 2) throw BadRequest{"\"picture\" is an object number and a generation"};
      // An object number and its generation, as in [12, 0]. The limits are the largest values of
      // the two target types, so neither cast can cut a number short.
      r.picture = {static_cast<std::uint32_t>(small_number(v[0], k, 0xFFFFFFFFu)),
                   static_cast<std::uint16_t>(small_number(v[1], k, 0xFFFF))};
    } else if (key == "picture_size") {
      r.picture_size = numbers_of<2>(v, k);
    } else if (key == "is_image") {
      r.is_image = flag_of(v, k);
    } else if (key == "overlay_text") {
      r.overlay_text = text_of(v, k);
    } else if (key == "overlay_style") {
      r.overlay_style = overlay_style_of(v);
    } else if (key == "file_name") {
      r.file_name = text_of(v, k);
    } else if (key == "file_path") {
      // A relative path is taken from base, while an absolute one replaces base, as the path
      // operator does. The file is read at once, so an unreadable one fails this request before
      // any document is opened.
      r.file_contents = read_bytes(base / text_of(v, k));
    } else if (key == "file_text") {
      const std::string t = text_of(v, k);
      // Fills the same field as "file_path". The JSON object iterates in key order, so "file_text"
      // comes later and wins when a request gives both.
      r.file_contents = std::make_shared<const pdf::ByteBuffer>(t.begin(), t.end());
    } else {
      // Refusing unknown names keeps a misspelt field from leaving its default in place unnoticed.
      throw BadRequest{fmt::format("a request has no field \"{}\"", key)};
    }
  }
  return r;
}

// Where create_annotation puts each comment: after what its page lists,
// and after the comments (and a note's pop-up) made before it.
std::expected<std::vector<std::uint64_t>, std::string> predicted_indexes(
    const pdf::CosDocument& document, const std::vector<annot::CommentRecord>& records) {
  // Holds, for each page met so far, the index its next comment will take. On a page listing 3
  // entries, a Note followed by a Line gets 3 and 5, because the note's pop-up takes 4.
  std::map<std::uint64_t, std::uint64_t> next;
  std::vector<std::uint64_t> out;
  for (const annot::CommentRecord& r : records) {
    auto found = next.find(r.page);
    if (found == next.end()) {
      // The page is looked up and counted only at its first request. Later requests for it go by
      // the running number, since the document doesn't change in this loop.
      const auto page = annot::page_id_by_index(document, r.page);
      if (!page) return std::unexpected(page.error().text());
      found = next.emplace(r.page, annot::page_annotation_refs(document, *page).size()).first;
    }
    out.push_back(found->second);
    found->second += r.kind == annot::CommentKind::Note ? 2 : 1;
  }
  return out;
}

// Takes indexes worked out by the caller, because after the action the page's count would include
// the new comments. The bytes are read once the action has succeeded, and a failure returns only
// its text.
std::expected<CreationResult, std::string> run(OpenedDocument& opened, engine::EditAction action,
                                               std::vector<std::uint64_t> indexes) {
  auto applied = engine::apply_batch_with_history(opened.session, opened.id, std::move(action));
  if (!applied) return std::unexpected(applied.error().text());
  return CreationResult{opened.document->committed_bytes, std::move(indexes)};
}

// The page counts from 0 here. The number of entries is also the index that the next one appended
// will take.
std::expected<std::uint64_t, std::string> annots_count(const OpenedDocument& opened, std::uint64_t page) {
  const auto id = annot::page_id_by_index(*opened.document->document, page);
  if (!id) return std::unexpected(id.error().text());
  return annot::page_annotation_refs(*opened.document->document, *id).size();
}

// Opens the file and runs on it the action made for the page (from 1,
// handed on from 0); with `indexed`, the answer is the position the page's
// next comment takes.
std::expected<CreationResult, std::string> run_on_page(
    const std::string& name, pdf::SharedBuffer file, std::uint64_t page, bool indexed,
    const std::function<engine::EditAction(std::uint64_t)>& action) {
  // Has to come before both uses of page - 1, which would wrap for zero.
  if (page == 0) return std::unexpected(std::string("pages are numbered from 1"));
  OpenedDocument opened;
  if (auto ok = open_for_session(opened, name, std::move(file)); !ok) return std::unexpected(ok.error());
  std::vector<std::uint64_t> indexes;
  if (indexed) {
    // Must be taken before the action runs, or the answer would lie past the new comment.
    const auto next = annots_count(opened, page - 1);
    if (!next) return std::unexpected(next.error());
    indexes.push_back(*next);
  }
  return run(opened, action(page - 1), std::move(indexes));
}

}  // namespace

std::expected<CreationResult, std::string> create_comments(const std::string& name, pdf::SharedBuffer file,
                                                           const std::string& requests_json,
                                                           const std::filesystem::path& base) {
  // With exceptions turned off, malformed text gives a discarded value, tested next.
  const json parsed = json::parse(requests_json, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(std::string("the requests are not JSON"));
  if (!parsed.is_array() || parsed.empty()) {
    return std::unexpected(std::string("the requests are a list of one or more objects"));
  }
  std::vector<annot::CommentRecord> records;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    // The try sits inside the loop so that the message can name the failing request, counted from
    // 0. One bad request ends the whole command before the file is opened.
    try {
      records.push_back(record_of(parsed[i], base));
    } catch (const BadRequest& bad) {
      return std::unexpected(fmt::format("request {}: {}", i, bad.text));
    }
  }
  OpenedDocument opened;
  if (auto ok = open_for_session(opened, name, std::move(file)); !ok) return std::unexpected(ok.error());
  // A picture stamp shows an object the file already holds.
  for (std::size_t i = 0; i < records.size(); ++i) {
    const pdf::CosObjectId picture = records[i].picture;
    // An object number that leads nowhere resolves to null. Testing it here names the request at
    // fault before any edit is made. Other kinds skip the test.
    if (records[i].kind == annot::CommentKind::PictureStamp &&
        pdf::get_object(*opened.document->document, picture.number, picture.generation)->is_null()) {
      return std::unexpected(fmt::format("request {}: the picture {} {} is not an object of the file", i,
                                         picture.number, picture.generation));
    }
  }
  // Must come before the loop below, which moves the records away.
  auto indexes = predicted_indexes(*opened.document->document, records);
  if (!indexes) return std::unexpected(indexes.error());
  std::vector<engine::EditAction> actions;
  for (annot::CommentRecord& r : records) actions.push_back(engine::AddComment{std::move(r)});
  // A single request runs as its own action and several are wrapped in one batch, so the engine is
  // called once in both cases.
  engine::EditAction action = actions.size() == 1 ? std::move(actions[0])
                                                  : engine::EditAction(engine::RunBatch("Add comments", std::move(actions)));
  return run(opened, std::move(action), std::move(*indexes));
}

std::expected<CreationResult, std::string> add_picture_stamp(const std::string& name, pdf::SharedBuffer file,
                                                             const StampRequest& request) {
  // The lambda holds request by reference. That works because run_on_page calls it before
  // returning and doesn't keep it.
  return run_on_page(name, std::move(file), request.page, true, [&](std::uint64_t page) {
    engine::AddStamp stamp;
    stamp.file = engine::StampSource{request.picture_name, request.picture, 0};
    stamp.text = request.by_line;
    // Drops the folder and the last extension: "logo.final.png" gives "logo.final". The source
    // above keeps the full name.
    stamp.name = std::filesystem::path(request.picture_name).stem().string();
    stamp.page = page;
    stamp.rect = request.rect;
    return engine::EditAction(std::move(stamp));
  });
}

std::expected<CreationResult, std::string> mark_comment(const std::string& name, pdf::SharedBuffer file,
                                                        std::uint64_t page, std::uint64_t index, bool marked,
                                                        const std::string& author) {
  // The index given picks the comment to mark, while the one returned is the page's entry count
  // before the action. It is worked out the same way whether marked is true or false.
  return run_on_page(name, std::move(file), page, true, [&](std::uint64_t p) {
    return engine::EditAction(engine::MarkWithCheckmark{p, index, marked, author});
  });
}

std::expected<CreationResult, std::string> lock_comment(const std::string& name, pdf::SharedBuffer file,
                                                        std::uint64_t page, std::uint64_t index, bool locked) {
  // Locking changes a comment that already exists, so no position is asked for and the result's
  // index list is empty.
  return run_on_page(name, std::move(file), page, false, [&](std::uint64_t p) {
    return engine::EditAction(engine::LockComment{p, index, locked});
  });
}

// Works on the opened document itself, with no session and no edit action. The name appears only
// in the message for a file that can't be opened.
std::expected<pdf::ByteBuffer, std::string> orient_stamp(const std::string& name, pdf::SharedBuffer file,
                                                         std::uint64_t page, std::uint64_t index,
                                                         std::uint32_t angle) {
  if (page == 0) return std::unexpected(std::string("pages are numbered from 1"));
  auto document = pdf::open_document(file, pdf::SecurityCredentials::none());
  if (!document) return std::unexpected(fmt::format("{}: {}", name, document.error().text()));
  // The page is lowered to count from 0, while index goes on unchanged. A refusal returns before
  // the save, so the caller gets either a complete file or a text.
  if (auto turned = annot::rotate_stamp(*document, page - 1, index, angle); !turned) {
    return std::unexpected(turned.error().text());
  }
  auto saved = pdf::save_incremental(*document, pdf::SaveOptions{});
  if (!saved) return std::unexpected(saved.error().text());
  return std::move(*saved);
}

// Takes the same direct route as orient_stamp. Fill and text opacity are separate optional values,
// and an empty one is handed on as empty, not replaced by a number here.
std::expected<pdf::ByteBuffer, std::string> set_comment_opacity(const std::string& name, pdf::SharedBuffer file,
                                                                std::uint64_t page, std::uint64_t index,
                                                                std::optional<double> fill,
                                                                std::optional<double> text) {
  if (page == 0) return std::unexpected(std::string("pages are numbered from 1"));
  auto document = pdf::open_document(file, pdf::SecurityCredentials::none());
  if (!document) return std::unexpected(fmt::format("{}: {}", name, document.error().text()));
  if (auto set = annot::set_annotation_opacity(*document, page - 1, index, fill, text, annot::NewAnnotationMeta{});
      !set) {
    return std::unexpected(set.error().text());
  }
  // Reached only when the change was accepted. The saved bytes are then moved out of the result,
  // which spares a copy of the whole file.
  auto saved = pdf::save_incremental(*document, pdf::SaveOptions{});
  if (!saved) return std::unexpected(saved.error().text());
  return std::move(*saved);
}

}  // namespace varnosta::annot_tool
