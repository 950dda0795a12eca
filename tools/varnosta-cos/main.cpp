// varnosta-cos: a developer tool over the object layer. Prints what the
// object layer reads from a file, in forms that outside tools can be diffed
// with.
#include "base/command_line.hpp"
#include "base/file_bytes.hpp"
#include "cos_commands.hpp"
#include "edit_commands.hpp"
#include "image_command.hpp"
#include "pdf/document.hpp"
#include "pdf/encryption_request.hpp"
#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/xref.hpp"

#include <fmt/format.h>
#include <tool_args.hpp>

#include <fstream>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace {

using namespace varnosta::pdf;

constexpr int exit_error = 2;

struct Failure {
  std::string text;
};

const char* usage_text =
    "usage: varnosta-cos COMMAND FILE [ARGS] [--password P]\n"
    "  xref FILE               merged cross-reference entries (as qpdf --show-xref)\n"
    "  stream FILE N [G] [--raw]  the decoded (or raw) data of a stream\n"
    "  object FILE N [G]       the object in PDF syntax, as the writer writes it\n"
    "  image FILE N [G]        the samples of an image XObject as netpbm\n"
    "  pages FILE              the page count of the page tree\n"
    "  notices FILE            the repair notices, one a line\n"
    "  save FILE OUT [--incremental] [--no-object-streams] [--set-info KEY VALUE]\n"
    "  protect FILE OUT --kind rc4-40|rc4-128|aes-128|aes-256 --user U --owner O\n"
    "          --seed HEX64 [--permissions N] [--no-encrypt-metadata]\n"
    "  unprotect FILE OUT\n"
    "--password P opens FILE with the user or owner password P.\n";

// The largest file the tool reads: what a 32-bit cross-reference offset
// can reach.
constexpr std::uint64_t max_file_bytes = std::uint64_t{1} << 32;

std::expected<SharedBuffer, Failure> read_file(const std::string& path) {
  auto bytes = base::read_file_bytes(path, max_file_bytes);
  if (!bytes) {
    return std::unexpected(Failure{fmt::format("cannot read {}: {}", path, bytes.error().message())});
  }
  return std::make_shared<const ByteBuffer>(std::move(*bytes));
}

std::expected<CosDocument, Failure> open_file(const std::string& path,
                                              const std::optional<std::string>& password) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto document = open_document(*bytes, password ? SecurityCredentials::with_password(*password)
                                                 : SecurityCredentials::none());
  if (!document) return std::unexpected(Failure{document.error().text()});
  return std::move(*document);
}

using tool_args::parse_number;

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
    auto decoded = decode_stream(*stream, document.decode_limit());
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

int usage() {
  std::fputs(usage_text, stderr);
  return exit_error;
}

int write_output(const std::string& path, const std::expected<ByteBuffer, std::string>& bytes) {
  if (!bytes) return fail(bytes.error());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes->data()),
            static_cast<std::streamsize>(bytes->size()));
  out.close();
  if (!out) return fail(fmt::format("cannot write {}", path));
  return 0;
}

int command_save(CosDocument& document, const std::vector<std::string>& args) {
  if (args.size() < 3) return usage();
  varnosta::cos_tool::SaveRequest request;
  for (std::size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--incremental") {
      request.incremental = true;
    } else if (args[i] == "--no-object-streams") {
      request.object_streams = false;
    } else if (args[i] == "--set-info" && i + 2 < args.size()) {
      request.set_info.emplace(args[i + 1], args[i + 2]);
      i += 2;
    } else {
      return usage();
    }
  }
  return write_output(args[2], varnosta::cos_tool::save_file(document, request));
}

int command_protect(CosDocument& document, const std::vector<std::string>& args) {
  if (args.size() < 3) return usage();
  EncryptionRequest request;
  request.permissions = -1;
  bool have_kind = false;
  bool have_user = false;
  bool have_owner = false;
  bool have_seed = false;
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--no-encrypt-metadata") {
      request.encrypt_metadata = false;
      continue;
    }
    if (i + 1 >= args.size()) return usage();
    const std::string& value = args[++i];
    const auto bytes = std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
    if (option == "--kind") {
      auto kind = varnosta::cos_tool::security_kind_named(value);
      if (!kind) return fail(fmt::format("unknown security kind {}", value));
      request.kind = *kind;
      have_kind = true;
    } else if (option == "--user") {
      request.user_password = base::SecureBytes(bytes);
      have_user = true;
    } else if (option == "--owner") {
      request.owner_password = base::SecureBytes(bytes);
      have_owner = true;
    } else if (option == "--seed") {
      auto seed = varnosta::cos_tool::seed_from_hex(value);
      if (!seed) return fail("the seed must be 64 hexadecimal digits");
      request.seed = *seed;
      base::secure_zero(seed->data(), seed->size());
      have_seed = true;
    } else if (option == "--permissions") {
      const auto permissions = parse_number<std::int32_t>(value);
      if (!permissions) return fail(fmt::format("bad permissions {}", value));
      request.permissions = *permissions;
    } else {
      return usage();
    }
  }
  if (!have_kind || !have_user || !have_owner || !have_seed) return usage();
  return write_output(args[2], varnosta::cos_tool::protect_file(document, request));
}

int run(std::vector<std::string> args) {
  std::optional<std::string> password;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--password") {
      if (i + 1 >= args.size()) return usage();
      password = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      break;
    }
  }
  if (args.size() < 2) return usage();
  const std::string& command = args[0];
  auto document = open_file(args[1], password);
  if (!document) return fail(document.error().text);
  if (command == "xref" && args.size() == 2) return command_xref(*document);
  if (command == "pages" && args.size() == 2) return command_pages(*document);
  if (command == "notices" && args.size() == 2) {
    for (const std::string& n : document->notices()) fmt::print("{}\n", n);
    return 0;
  }
  if (command == "image") return varnosta::cos_tool::run_image_command(*document, args);
  if (command == "save") return command_save(*document, args);
  if (command == "protect") return command_protect(*document, args);
  if (command == "unprotect" && args.size() == 3) {
    return write_output(args[2], varnosta::cos_tool::unprotect_file(*document));
  }
  if (command == "object") {
    auto id = tool_args::parse_object_id(std::span(args).subspan(2));
    if (!id) return fail("bad object number or generation");
    auto text = varnosta::cos_tool::object_text(*document, id->first, id->second);
    if (!text) return fail(text.error());
    fmt::print("{}\n", *text);
    return 0;
  }
  if (command == "stream") {
    bool raw = false;
    std::vector<std::string> rest;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--raw") {
        raw = true;
      } else {
        rest.push_back(args[i]);
      }
    }
    if (rest.empty() || rest.size() > 2) return usage();
    auto id = tool_args::parse_object_id(rest);
    if (!id) return fail("bad object number or generation");
    return command_stream(*document, id->first, id->second, raw);
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (auto answer = base::answer_usage(argc, argv, usage_text,
                                       {{"--password", 1},
                                        {"--raw"},
                                        {"--incremental"},
                                        {"--no-object-streams"},
                                        {"--set-info", 2},
                                        {"--kind", 1},
                                        {"--user", 1},
                                        {"--owner", 1},
                                        {"--seed", 1},
                                        {"--permissions", 1},
                                        {"--no-encrypt-metadata"}}))
    return *answer;
  std::vector<std::string> args(argv + 1, argv + argc);
  return run(args);
}
