#include "added_commands.hpp"

#include "brenvik/open_error.hpp"
#include "edit/added/store.hpp"
#include "engine/apply_batch.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <iterator>

namespace varnosta::edit_tool {

namespace {

using nlohmann::json;

json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json numbers(const std::array<double, 4>& values) {
  json out = json::array();
  for (double v : values) out.push_back(number(v));
  return out;
}

std::expected<std::uint64_t, std::string> from_one(std::uint64_t n, const char* what) {
  if (n == 0) return std::unexpected(fmt::format("{} 0 does not exist", what));
  return n - 1;
}

}  // namespace

std::expected<std::string, std::string> run_batch(const std::string& name, pdf::SharedBuffer file,
                                                  engine::EditAction action, const std::string& out_path) {
  engine::EngineSession session = engine::session_new();
  engine::set_scripts_off(session, true);
  auto id = engine::open_for_editing(session, name, std::move(file));
  if (!id) return std::unexpected(fmt::format("{}: {}", name, brenvik::open_error_text(id.error())));
  auto document = engine::find_document(session, *id);
  if (!document) return std::unexpected(document.error().text());
  if (!(*document)->document) return std::unexpected(fmt::format("{}: {}", name, (*document)->parse_failure));
  auto applied = engine::apply_batch_with_history(session, *id, std::move(action));
  if (!applied) return std::unexpected(applied.error().text());
  const pdf::SharedBuffer& bytes = (*document)->committed_bytes;
  if (!bytes) return std::unexpected(std::string("the batch left no file"));
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  if (!out) return std::unexpected(fmt::format("cannot write {}", out_path));
  return std::string();
}

std::expected<std::string, std::string> resave_command(const std::string& name, pdf::SharedBuffer file,
                                                       const std::string& out_path) {
  return run_batch(name, std::move(file), engine::RunBatch{}, out_path);
}

std::expected<std::string, std::string> added_json(const pdf::CosDocument& document) {
  std::string out;
  std::uint64_t page = UINT64_MAX, index = 0;
  for (const edit::AddedItem& item : edit::list_added_items(document)) {
    if (item.page_index != page) {
      page = item.page_index;
      index = 0;
    }
    json row = {{"page", item.page_index + 1}, {"index", ++index}, {"stream", item.stream.text()}};
    if (const edit::AddedText* text = item.text()) {
      row["kind"] = "text";
      row["rect"] = numbers(text->rect);
      row["text"] = text->text;
      row["size"] = number(text->size);
      row["font"] = std::string(edit::added_font_name(text->family, text->bold, text->italic));
      row["align"] = static_cast<int>(text->align);
    } else {
      const edit::AddedImage& image = *item.image();
      row["kind"] = "image";
      row["rect"] = numbers(image.rect);
      row["image"] = image.image.text();
      row["quarter_turns"] = image.quarter_turns;
      row["flip_horizontal"] = image.flip_horizontal;
      row["flip_vertical"] = image.flip_vertical;
      row["crop"] = numbers(image.crop);
    }
    row["fonts"] = edit::shaped_font_names_in_stream(document, item.stream);
    out += row.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  }
  return out;
}

std::expected<std::string, std::string> add_text_command(const std::string& name, pdf::SharedBuffer file,
                                                         std::uint64_t page, const edit::AddedText& text,
                                                         const std::string& out_path) {
  auto index = from_one(page, "page");
  if (!index) return std::unexpected(index.error());
  return run_batch(name, std::move(file), engine::AddText{*index, edit::AddedItem{text, 0, {}}}, out_path);
}

std::expected<std::string, std::string> add_image_command(const std::string& name, pdf::SharedBuffer file,
                                                          std::uint64_t page, const std::string& picture_path,
                                                          const std::optional<std::array<double, 4>>& rect,
                                                          const std::string& out_path) {
  auto index = from_one(page, "page");
  if (!index) return std::unexpected(index.error());
  std::ifstream in(picture_path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read {}", picture_path));
  auto picture = std::make_shared<const pdf::ByteBuffer>((std::istreambuf_iterator<char>(in)),
                                                         std::istreambuf_iterator<char>());
  engine::AddImage action;
  action.page = *index;
  action.file_name = picture_path;
  action.picture = std::move(picture);
  if (rect) {
    action.placement = 1;
    action.rect = *rect;
  }
  return run_batch(name, std::move(file), std::move(action), out_path);
}

std::expected<std::string, std::string> delete_added_command(const std::string& name, pdf::SharedBuffer file,
                                                             std::uint64_t page, std::uint64_t item,
                                                             const std::string& out_path) {
  auto page_index = from_one(page, "page");
  if (!page_index) return std::unexpected(page_index.error());
  auto item_index = from_one(item, "item");
  if (!item_index) return std::unexpected(item_index.error());
  return run_batch(name, std::move(file), engine::DeleteAddedItem{*page_index, *item_index}, out_path);
}

}  // namespace varnosta::edit_tool
