/*
 * Runs a paste as one engine batch and saves the bytes the batch commits. The target file is
 * opened in an engine session; the source page is copied either from that open document or from a
 * second file opened on its own, and the copy becomes the content of the batch. Bad arguments are
 * refused before either file is read, and the output is opened last, so an earlier refusal leaves
 * it untouched.
 */
#include "paste_commands.hpp"

#include "brenvik/open_error.hpp"
#include "edit/paste.hpp"
#include "engine/apply_batch.hpp"
#include "engine/edit_action.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"
#include "tool_args.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace varnosta::edit_tool {
namespace {

constexpr const char* usage_line = "usage: varnosta-edit paste SRC SRCPAGE FILE PAGE DX DY OUT";

// Zero is refused before the subtraction, which would otherwise wrap to the largest 64-bit value:
// "1" gives 0, "0" gives the message.
std::expected<std::uint64_t, std::string> index_from_one(const std::string& text, const char* what) {
  const auto n = tool_args::parse_number<std::uint64_t>(text);
  if (!n || *n == 0) return std::unexpected(fmt::format("invalid {} number {}", what, text));
  return *n - 1;
}

// Asks the file system, so two spellings of one file, such as a.pdf and ./a.pdf, count as the
// same. The error_code form does not throw: a path that can't be looked up gives false, and SRC is
// then read as a separate file.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

std::expected<void, std::string> write_file(const pdf::SharedBuffer& bytes, const std::string& out) {
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (file == nullptr) return std::unexpected(fmt::format("{}: can't write the file", out));
  const bool written = std::fwrite(bytes->data(), 1, bytes->size(), file) == bytes->size();
  // fclose stands first in the test so the file is closed after a short write too; it can also
  // fail itself when buffered bytes can't be flushed.
  if (std::fclose(file) != 0 || !written) {
    std::remove(out.c_str());
    return std::unexpected(fmt::format("{}: can't write the file", out));
  }
  return {};
}

}  // namespace

std::expected<std::string, std::string> paste_command(const std::vector<std::string>& args) {
  if (args.size() != 8) return std::unexpected(std::string(usage_line));
  auto source_page = index_from_one(args[2], "page");
  if (!source_page) return std::unexpected(source_page.error());
  auto page = index_from_one(args[4], "page");
  if (!page) return std::unexpected(page.error());
  const auto dx = tool_args::parse_real(args[5]);
  const auto dy = tool_args::parse_real(args[6]);
  if (!dx || !dy) return std::unexpected(fmt::format("invalid offset {} {}", args[5], args[6]));

  auto bytes = tool_args::read_input_file(args[3]);
  if (!bytes) return std::unexpected(fmt::format("cannot read {}", args[3]));
  engine::EngineSession session = engine::session_new();
  engine::set_scripts_off(session, true);
  auto id = engine::open_for_editing(session, args[3], bytes);
  if (!id) return std::unexpected(fmt::format("{}: {}", args[3], brenvik::open_error_text(id.error())));

  std::shared_ptr<const pdf::CosDocument> source;
  if (same_file(args[1], args[3])) {
    auto opened = engine::find_document(session, *id);
    if (!opened) return std::unexpected(opened.error().text());
    if (!(*opened)->document) return std::unexpected(fmt::format("{}: the file can't be edited", args[3]));
    // The page copy gets a document object of its own to hold, apart from the one the session goes
    // on to edit.
    source = std::make_shared<const pdf::CosDocument>(*(*opened)->document);
  } else {
    auto source_bytes = tool_args::read_input_file(args[1]);
    if (!source_bytes) return std::unexpected(fmt::format("cannot read {}", args[1]));
    auto read = pdf::open_document(source_bytes, pdf::SecurityCredentials::none());
    if (!read) return std::unexpected(fmt::format("{}: {}", args[1], read.error().text()));
    source = std::make_shared<const pdf::CosDocument>(std::move(*read));
  }
  auto copied = edit::copy_whole_page(std::move(source), *source_page);
  if (!copied) return std::unexpected(copied.error().text());

  auto applied = engine::apply_batch_with_history(session, *id, engine::PasteContent{*page, std::move(*copied), {*dx, *dy}});
  if (!applied) return std::unexpected(applied.error().text());
  // Looked up after the batch, so that committed_bytes is what the paste left.
  auto document = engine::find_document(session, *id);
  if (!document) return std::unexpected(document.error().text());
  if (auto written = write_file((*document)->committed_bytes, args[7]); !written) {
    return std::unexpected(written.error());
  }
  return std::string("\n");
}

}  // namespace varnosta::edit_tool
