// varnosta-fonts: a developer tool over the font library. Prints what the
// font readers make of a document's fonts, checks and embeds font files,
// and shapes Thai text with a font file.
#include "base/command_line.hpp"
#include "fonts_commands.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace varnosta;

// Shared by wrong usage and failed work; only the message on stderr tells them apart.
constexpr int exit_error = 2;

const char* usage_text =
    "usage: varnosta-fonts COMMAND ARGS\n"
    "  list FILE                every page font as the font reader reads it\n"
    "  text FILE                the decoded text of every string the pages show\n"
    "  check FONT               the embedding check's message, or family and PostScript names\n"
    "  embed FONT OUT TEXT      one page of TEXT in FONT, embedded whole, written to OUT\n"
    "  shape FONT TEXT [--full] TEXT shaped with FONT (a subset unless --full), as JSON\n";

// Empty only when the file cannot be opened; a file of no bytes gives an empty buffer, which the
// font and document readers then judge.
std::optional<pdf::ByteBuffer> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return pdf::ByteBuffer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return exit_error;
}

int usage() {
  std::fputs(usage_text, stderr);
  return exit_error;
}

// Writes by length, so a zero byte in the text does not cut it short. No line end is added; the
// text must bring its own.
int print(const std::expected<std::string, std::string>& out) {
  if (!out) return fail(out.error());
  std::fwrite(out->data(), 1, out->size(), stdout);
  return 0;
}

std::expected<pdf::CosDocument, std::string> open_file(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(fmt::format("cannot read {}", path));
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(std::move(*bytes)),
                                     pdf::SecurityCredentials::none());
  if (!document) return std::unexpected(document.error().text());
  return std::move(*document);
}

// The size check comes first because each command reads args[1] as its input file. For the font
// commands that file is read before the command word is compared, so an unreadable file is
// reported ahead of a wrong command.
int run(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  const std::string& command = args[0];
  if (command == "list" || command == "text") {
    if (args.size() != 2) return usage();
    auto document = open_file(args[1]);
    if (!document) return fail(document.error());
    if (command == "list") return print(fonts_tool::list_fonts(*document));
    auto pages = fonts_tool::page_texts(*document);
    if (!pages) return fail(pages.error());
    for (std::size_t i = 0; i < pages->size(); ++i) {
      // A form feed stands between pages, not after the last: pages "a" and "b" print as
      // "a\n\fb\n".
      fmt::print("{}{}\n", i == 0 ? "" : "\f", (*pages)[i]);
    }
    return 0;
  }
  const auto font = read_file(args[1]);
  if (!font) return fail(fmt::format("cannot read {}", args[1]));
  if (command == "check" && args.size() == 2) {
    auto names = fonts_tool::check_font(*font);
    // Only a successful result gets the line end here; fail adds one to an error.
    return print(names ? std::expected<std::string, std::string>(*names + "\n") : names);
  }
  if (command == "embed" && args.size() == 4) {
    // The PDF is complete before OUT is opened, so text the font cannot show leaves an existing
    // file as it was.
    auto pdf_bytes = fonts_tool::embed_text_page(*font, args[3]);
    if (!pdf_bytes) return fail(pdf_bytes.error());
    std::ofstream out(args[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pdf_bytes->data()),
              static_cast<std::streamsize>(pdf_bytes->size()));
    // Closing flushes what is still buffered, so the check after it also catches an error that
    // shows up only then, such as a full disk.
    out.close();
    if (!out) return fail(fmt::format("cannot write {}", args[2]));
    return 0;
  }
  // A fourth argument other than --full falls through to the usage.
  if (command == "shape" && (args.size() == 3 || (args.size() == 4 && args[3] == "--full"))) {
    return print(fonts_tool::shape_json(*font, args[2], args.size() == 4));
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  // Goes first: when it returns a status, the run ends there and no command starts.
  if (auto answer = base::answer_usage(argc, argv, usage_text, {{"--full"}})) return *answer;
  return run(std::vector<std::string>(argv + 1, argv + argc));
}
