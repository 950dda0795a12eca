// brenvik-load FILE [--password P] [--strict] [--object N G] [--pages]
// Loads a file into the structure model and prints what it holds.
#include "model_listing.hpp"

#include <brenvik/load_document.hpp>

#include <base/secure.hpp>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* usage =
    "usage: brenvik-load FILE [--password P] [--strict] [--object N G] [--pages]\n";

template <class T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int fail(const std::string& message) {
  std::fputs((message + "\n").c_str(), stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> path;
  std::optional<base::SecureBytes> password;
  std::optional<brenvik::ObjectId> object;
  bool strict = false;
  bool pages = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--password" && i + 1 < argc) {
      const std::string_view p = argv[++i];
      password = base::SecureBytes(std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size()));
    } else if (arg == "--strict") {
      strict = true;
    } else if (arg == "--pages") {
      pages = true;
    } else if (arg == "--object" && i + 2 < argc) {
      const auto n = number<std::uint32_t>(argv[i + 1]);
      const auto g = number<std::uint16_t>(argv[i + 2]);
      if (!n || !g) return fail(usage);
      object = brenvik::ObjectId{*n, *g};
      i += 2;
    } else if (!path && !arg.starts_with("--")) {
      path = std::string(arg);
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (!path) return fail(usage);

  std::ifstream in(*path, std::ios::binary);
  if (!in) return fail("cannot read " + *path);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());

  brenvik::ModelLoadOptions options;
  options.buffer = bytes;
  options.strict = strict;
  options.password = std::move(password);
  options.decode_limit = brenvik::model_inspection_decode_limit;
  auto document = brenvik::load_document(std::move(options));
  if (!document) return fail(document.error().message());

  std::string out;
  if (object) {
    const auto it = document->objects.find(*object);
    if (it == document->objects.end()) {
      return fail(brenvik::ModelError::missing_object(*object).message());
    }
    out = brenvik_load::object_syntax(it->second) + "\n";
  } else if (pages) {
    const auto count = brenvik_load::count_pages(*document);
    if (!count) return fail("the document has no page tree");
    out = "pages " + std::to_string(*count) + "\n";
  } else {
    out = brenvik_load::listing(*document);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
