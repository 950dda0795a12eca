// varnosta-cos: a developer tool over the object layer. Prints what the
// object layer reads from a file, in forms that outside tools can be diffed
// with.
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

// The entries keyed by number and generation, as qpdf lists them: sections
// are taken newest first; an entry of a number and generation already seen,
// or of a number that a newer section marked free, is passed over.
int command_xref(const CosDocument& document) {
  std::map<std::pair<std::uint32_t, std::uint16_t>, XrefEntry> entries;
  std::set<std::uint32_t> freed;
  auto add = [&](std::uint32_t n, const XrefEntry& e) {
    if (const auto* free = std::get_if<XrefFree>(&e)) {
      if (!entries.contains({n, free->generation})) freed.insert(n);
      return;
    }
    std::uint16_t g = 0;
    if (const auto* in_use = std::get_if<XrefInUse>(&e)) g = in_use->generation;
    if (!entries.contains({n, g}) && !freed.contains(n)) entries.emplace(std::pair(n, g), e);
  };
  std::span<const std::uint8_t> bytes = document.bytes();
  if (const auto* map = std::get_if<XrefMapData>(&*document.xref)) {
    for (const auto& [n, e] : *map->entries) add(n, e);
  } else {
    for (const auto& pair : std::get<XrefSections>(*document.xref).pairs) {
      std::set<std::uint32_t> numbers;
      for (std::uint32_t n : section_object_numbers(pair.main)) numbers.insert(n);
      if (pair.hybrid) {
        for (std::uint32_t n : section_object_numbers(*pair.hybrid)) numbers.insert(n);
      }
      for (std::uint32_t n : numbers) {
        if (auto e = section_pair_entry(pair, n, bytes)) add(n, *e);
      }
    }
  }
  std::string out;
  for (const auto& [id, entry] : entries) {
    if (const auto* in_use = std::get_if<XrefInUse>(&entry)) {
      out += fmt::format("{}/{}: uncompressed; offset = {}\n", id.first, id.second,
                         in_use->offset);
    } else if (const auto* c = std::get_if<XrefCompressed>(&entry)) {
      out += fmt::format("{}/0: compressed; stream = {}, index = {}\n", id.first, c->stream,
                         c->index);
    }
  }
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

// Counts the leaves of the page tree from /Root /Pages through /Kids.
int command_pages(const CosDocument& document) {
  const CosObject* root = document.trailer.get("Root");
  if (root == nullptr) return fail("the trailer has no /Root");
  SharedObject catalog = resolve_object(document, *root);
  const CosDictionary* catalog_dict = catalog->as_dictionary();
  if (catalog_dict == nullptr || catalog_dict->get("Pages") == nullptr) {
    return fail("the catalog has no /Pages");
  }
  std::set<CosObjectId> visited;
  std::uint64_t count = 0;
  std::vector<CosObject> stack{*catalog_dict->get("Pages")};
  while (!stack.empty()) {
    CosObject node = std::move(stack.back());
    stack.pop_back();
    if (const CosObjectId* id = node.as_reference()) {
      if (!visited.insert(*id).second) continue;
    }
    SharedObject resolved = resolve_object(document, node);
    const CosDictionary* dict = resolved->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const CosObject* kids = dict->get("Kids");
    SharedObject kids_resolved = kids ? resolve_object(document, *kids) : nullptr;
    if (kids_resolved && kids_resolved->as_array() != nullptr) {
      const CosArray& items = *kids_resolved->as_array();
      for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(*it);
    } else {
      ++count;
    }
  }
  fmt::print("{}\n", count);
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
