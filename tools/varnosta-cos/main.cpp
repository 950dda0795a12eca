// varnosta-cos: a developer tool over the object layer. Prints what the
// object layer reads from a file, in forms that outside tools can be diffed
// with.
#include "image_command.hpp"
#include "cos_commands.hpp"
#include "pdf/document.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/xref.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace varnosta::pdf;

constexpr int exit_error = 2;

struct Failure {
  std::string text;
};

const char* usage_text =
    "usage: varnosta-cos COMMAND FILE [ARGS]\n"
    "  xref FILE               merged cross-reference entries (as qpdf --show-xref)\n"
    "  stream FILE N [G] [--raw]  the decoded (or raw) data of a stream\n"
    "  pages FILE              the page count of the page tree\n"
    "  notices FILE            the repair notices, one a line\n";

std::expected<SharedBuffer, Failure> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(Failure{fmt::format("cannot read {}", path)});
  ByteBuffer bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::make_shared<const ByteBuffer>(std::move(bytes));
}

std::expected<CosDocument, Failure> open_file(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto document = open_document(*bytes, SecurityCredentials::none());
  if (!document) return std::unexpected(Failure{document.error().text()});
  return std::move(*document);
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return exit_error;
}

int command_xref(const CosDocument& document) {
  std::string out = varnosta::cos_tool::xref_listing(document);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int command_stream(const CosDocument& document, std::uint32_t number, std::uint16_t generation,
                   bool raw) {
  auto object = get_object_by_id(document, number, generation);
  if (!object) return fail(object.error().text());
  const CosStream* stream = (*object)->as_stream();
  if (stream == nullptr) {
    return fail(fmt::format("object {} {} R is not a stream", number, generation));
  }
  ByteBuffer data;
  if (raw) {
    auto bytes = stream->data.bytes();
    data.assign(bytes.begin(), bytes.end());
  } else {
    auto decoded = decode_stream(*stream, document.decode_limit);
    if (!decoded) return fail(decoded.error().text());
    data = std::move(*decoded);
  }
  std::fwrite(data.data(), 1, data.size(), stdout);
  return 0;
}

int command_pages(const CosDocument& document) {
  auto count = varnosta::cos_tool::page_tree_count(document);
  if (!count) return fail(count.error());
  fmt::print("{}\n", *count);
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::fputs(usage_text, stderr);
    return exit_error;
  }
  const std::string& command = args[0];
  auto document = open_file(args[1]);
  if (!document) return fail(document.error().text);
  if (command == "xref" && args.size() == 2) return command_xref(*document);
  if (command == "pages" && args.size() == 2) return command_pages(*document);
  if (command == "notices" && args.size() == 2) {
    for (const std::string& n : document->notice_list()) fmt::print("{}\n", n);
    return 0;
  }
  if (command == "image") return varnosta::cos_tool::run_image_command(*document, args);
  if (command == "stream" && args.size() >= 3 && args.size() <= 5) {
    bool raw = false;
    std::vector<std::string> rest;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--raw") {
        raw = true;
      } else {
        rest.push_back(args[i]);
      }
    }
    if (rest.empty() || rest.size() > 2) {
      std::fputs(usage_text, stderr);
      return exit_error;
    }
    auto number = parse_number(rest[0]);
    auto generation = rest.size() == 2 ? parse_number(rest[1]) : std::optional<std::uint64_t>(0);
    if (!number || *number > 0xFFFFFFFFu || !generation || *generation > 0xFFFFu) {
      return fail("bad object number or generation");
    }
    return command_stream(*document, static_cast<std::uint32_t>(*number),
                          static_cast<std::uint16_t>(*generation), raw);
  }
  std::fputs(usage_text, stderr);
  return exit_error;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return run(args);
}
