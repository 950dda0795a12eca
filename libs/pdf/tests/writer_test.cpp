/*
 * Tests what a save puts around the objects: the file identifier, the trailer keys the writer
 * manages itself, and the encryption. Identifier tests compare with fixed values or with a second
 * computation of the hash. Security tests build a small plain file, protect it with the qpdf tool
 * or through apply_security, save it in full and as an update, then have qpdf check the result and
 * read title and page text back. The helpers that run qpdf work in a temporary directory named
 * after the process and remove it before they return.
 */
#include "pdf/writer.hpp"

#include "document/document_state.hpp"
#include "pdf/apply_security.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/incremental_save.hpp"
#include "pdf/security_handler.hpp"
#include "save_fixture.hpp"
#include "xref_fixture.hpp"

#include <gtest/gtest.h>

#include <base_testing/read_file.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

using save_testing::open_text;
using save_testing::text_of;

std::string hex_of(const std::array<std::uint8_t, 16>& id) {
  std::string out;
  for (const std::uint8_t b : id) out += fmt::format("{:02X}", b);
  return out;
}

// The span doesn't own its bytes, so the text must outlive it. The string literals passed here do.
std::span<const std::uint8_t> span_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(FileId, FromBytes) {
  EXPECT_EQ(hex_of(file_id_from_bytes(span_of("abc"), 0)), "9AA7C23F9B27B6BD262BB298DBC0C1D3");
  EXPECT_EQ(hex_of(file_id_from_bytes(span_of("abc"), 5)), "9972B110C6FA55C05DBC2315C85988CA");
  // With no bytes and a zero number, the first half is the FNV-1a starting value itself,
  // CBF29CE484222325.
  EXPECT_EQ(hex_of(file_id_from_bytes({}, 0)), "CBF29CE484222325A970D7D6F6F46BCC");
  // A large input is sampled every size / 4096 bytes, plus its last 64.
  std::vector<std::uint8_t> data(10000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(hex_of(file_id_from_bytes(data, 0x1234)), "001334310AA96A91D48A5DA1E69750FE");
  data[1] ^= 1;  // not a sampled byte (every second one is)
  EXPECT_EQ(hex_of(file_id_from_bytes(data, 0x1234)), "001334310AA96A91D48A5DA1E69750FE");
  // 10000 / 4096 is 2 in integer division, so offsets 0, 2, 4 and so on are sampled. Byte 1 may
  // stay flipped from the step before, since it doesn't enter the hash; byte 2 does.
  data[2] ^= 1;
  EXPECT_NE(hex_of(file_id_from_bytes(data, 0x1234)), "001334310AA96A91D48A5DA1E69750FE");
}

TEST(FileId, EnsureKeepsAPairAndReplacesAnythingElse) {
  // Uses the same bytes and number as the ensure_file_id call below, so a replaced identifier must
  // hold this value twice.
  const auto derived = file_id_from_bytes(span_of("file"), 3);
  const CosObject s = CosObject::string(std::string(derived.begin(), derived.end()), true);
  // Neither element is a string: an array of two is kept whatever it holds, so the element count
  // decides.
  const CosObject pair = CosObject::array({CosObject::integer(1), CosObject::name("X")});
  struct Case {
    const char* name;
    std::optional<CosObject> id;
    CosObject expected;
  };
  for (const Case& c :
       {Case{"absent", std::nullopt, CosObject::array({s, s})},
        Case{"pair of anything", pair, pair},
        Case{"one element", CosObject::array({CosObject::string("a")}), CosObject::array({s, s})},
        Case{"three elements",
             CosObject::array({CosObject::string("a"), CosObject::string("b"), CosObject::string("c")}),
             CosObject::array({s, s})},
        Case{"not an array", CosObject::string("ab"), CosObject::array({s, s})}}) {
    CosDictionary trailer;
    dict_set(trailer, "Size", CosObject::integer(3));
    if (c.id) dict_set(trailer, "ID", *c.id);
    ensure_file_id(trailer, 3, span_of("file"));
    EXPECT_EQ(*trailer.get("ID"), c.expected) << c.name;
  }
}

TEST(FileId, NewIdentifierFromFixedBytesOrRandom) {
  SaveOptions options;
  // The thirteen bytes not listed are zero. With fixed bytes set, the result depends on them, the
  // seed and the output alone, so equal calls must agree and a change of one letter or of the seed
  // must show.
  options.fixed_id = std::array<std::uint8_t, 16>{9, 9, 9};
  options.id_seed = 1;
  const auto a = new_file_id(span_of("output"), options);
  EXPECT_EQ(new_file_id(span_of("output"), options), a);
  EXPECT_NE(new_file_id(span_of("outpuT"), options), a);
  options.id_seed = 2;
  EXPECT_NE(new_file_id(span_of("output"), options), a);
  // The two halves come from two lanes.
  EXPECT_FALSE(std::equal(a.begin(), a.begin() + 8, a.begin() + 8));
  options.fixed_id.reset();
  // The seed is still the same in both calls, so the difference has to come from the random bytes.
  EXPECT_NE(new_file_id(span_of("output"), options), new_file_id(span_of("output"), options));
}

// The identifier of fixed bytes is two 64-bit FNV-1a hashes, one lane after
// the other: files saved before keep the same identifier for the same bytes.
TEST(FileId, FixedBytesGiveTheTwoLanesHashedOneAfterTheOther) {
  constexpr std::uint64_t basis = 0xCBF29CE484222325ULL;
  constexpr std::uint64_t prime = 0x100000001B3ULL;
  // The hash is passed in and returned, so several inputs can be chained as if they were one run
  // of bytes. The product is unsigned and wraps at 64 bits, as FNV-1a requires.
  const auto fnv = [&](std::uint64_t h, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) h = (h ^ b) * prime;
    return h;
  };
  const auto big_endian = [](std::uint64_t v) {
    std::array<std::uint8_t, 8> out{};
    // Shifts run from 56 down to 0, so the highest byte comes first whatever the byte order of the
    // machine.
    for (int i = 0; i < 8; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (7 - i)));
    return out;
  };
  SaveOptions options;
  options.fixed_id = std::array<std::uint8_t, 16>{9, 9, 9};
  options.id_seed = 77;
  std::vector<std::uint8_t> output(70001);
  for (std::size_t i = 0; i < output.size(); ++i) output[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
  // The fixed bytes are reduced to one 64-bit value first, and both lanes start from it.
  const std::uint64_t r = fnv(basis, *options.fixed_id);
  std::array<std::uint8_t, 16> expected{};
  for (std::uint8_t lane = 0; lane < 2; ++lane) {
    // The order is part of the format of the identifier: this value, lane, seed, output size,
    // output. Swapping two steps would give other identifiers for the same input.
    std::uint64_t h = fnv(basis, big_endian(r));
    // The lane byte is the sole difference between the two passes; without it both halves would be
    // equal.
    h = fnv(h, std::array<std::uint8_t, 1>{lane});
    h = fnv(h, big_endian(options.id_seed));
    h = fnv(h, big_endian(output.size()));
    h = fnv(h, output);
    const auto half = big_endian(h);
    // Lane 0 fills bytes 0 to 7 and lane 1 fills bytes 8 to 15.
    std::copy(half.begin(), half.end(), expected.begin() + 8 * lane);
  }
  EXPECT_EQ(new_file_id(output, options), expected);
}

TEST(TrailerKeys, Bookkeeping) {
  for (const char* key : {"W", "ID", "Info", "Prev", "Root", "Size", "Type", "Index", "Length",
                          "Filter", "Encrypt", "XRefStm", "DecodeParms"}) {
    EXPECT_TRUE(is_trailer_bookkeeping_key(key)) << key;
  }
  // The match is exact: another case, a longer name or a trailing space makes a different key, and
  // the empty key isn't one of them.
  for (const char* key : {"", "root", "DocChecksum", "VNExtra", "IDs", "Encrypt "}) {
    EXPECT_FALSE(is_trailer_bookkeeping_key(key)) << key;
  }
}

// --- Security -------------------------------------------------------------------

std::string plain_file() {
  // Later tests look for the page text "Secret potato" and the title "A title", so changing either
  // here means changing them there. The stream has no filter, which leaves the text readable in
  // the unencrypted file.
  testing::PdfBuilder b("%PDF-1.6\n");
  b.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
              "/Resources << /Font << /F1 5 0 R >> >> >>");
  b.stream_object(4, "", "BT /F1 24 Tf 72 720 Td (Secret potato) Tj ET");
  b.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.object(6, "<< /Title (A title) >>");
  // /Size is one more than the highest object number, 6, because entry 0 of the table counts too.
  b.startxref(b.table(7, "<< /Size 7 /Root 1 0 R /Info 6 0 R >>"));
  return b.text();
}

// A document whose handler opened without a key: only embedded files are
// encrypted (AES-128) and their password was not given.
CosDocument without_embedded_file_key() {
  CosDocument document = open_text(plain_file());
  StandardSecurityParams params;
  params.filter = "Standard";
  params.v = 4;
  params.r = 4;
  params.length = 128;
  params.crypt_filters = {{"StdCF", CryptMethod::Aes128}};
  params.embedded_file_filter = "StdCF";
  // The handler is placed straight into the document's state, so the bytes underneath are still
  // those of the plain file.
  detail::state(document).security = std::make_shared<const SecurityHandler>(
      make_security_handler(params, base::SecureBytes{}, std::nullopt, true));
  // The trailer needs an /Encrypt entry to match the handler: the test below shows that saves are
  // refused when it is gone.
  CosDictionary encrypt;
  dict_set(encrypt, "Filter", CosObject::name("Standard"));
  document.set_trailer_entry("Encrypt", CosObject::dictionary(encrypt));
  return document;
}

// The data is the same four bytes in each stream, so the cases differ just in their dictionaries.
CosObject stream_with(std::initializer_list<std::pair<const char*, CosObject>> entries) {
  CosDictionary dict;
  for (const auto& [key, value] : entries) dict_set(dict, key, value);
  return CosObject::stream(new_stream(dict, ByteBuffer{'d', 'a', 't', 'a'}));
}

TEST(SaveSecurity, MissingEmbeddedFileKey) {
  CosDocument document = without_embedded_file_key();
  const std::string prefix = "unsupported security: ";
  const std::string suffix = " without the password of the document's embedded files: open it with "
                             "the password";

  // Nothing edited: the update can be written, the full save cannot.
  EXPECT_TRUE(check_security_for_save(document).has_value());
  EXPECT_TRUE(save_incremental(document, {}).has_value());
  const auto full = save_document(document, {});
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().kind, PdfErrorKind::UnsupportedSecurity);
  EXPECT_EQ(full.error().text(),
            prefix + "the embedded files are encrypted and the document was opened without their "
                     "password: open it with the password to save it in full");

  // Which streams would need the key.
  EXPECT_TRUE(needs_missing_key(document, stream_with({{"Type", CosObject::name("EmbeddedFile")}})
                                              .as_stream()->dict));
  EXPECT_FALSE(needs_missing_key(document, stream_with({}).as_stream()->dict));
  // This stream has no /Type, yet its /Crypt filter names StdCF, the filter whose key is missing.
  // The name in the parameters is enough to need the key.
  EXPECT_TRUE(needs_missing_key(
      document, stream_with({{"Filter", CosObject::name("Crypt")},
                             {"DecodeParms", CosObject::dictionary([] {
                                CosDictionary d;
                                dict_set(d, "Name", CosObject::name("StdCF"));
                                return d;
                              }())}})
                    .as_stream()->dict));
  // A /Crypt filter without parameters names Identity, which leaves the data as it is.
  EXPECT_FALSE(needs_missing_key(
      document, stream_with({{"Type", CosObject::name("EmbeddedFile")},
                             {"Filter", CosObject::array({CosObject::name("Crypt")})}})
                    .as_stream()->dict));

  // An edited plain stream is fine; an added embedded file is refused.
  CosDocument edited = document;
  // Object 4 is the page's content stream. It isn't an embedded file, so it can be written without
  // the missing key.
  set_object(edited, 4, 0, stream_with({}));
  EXPECT_TRUE(save_incremental(edited, {}).has_value());
  const std::uint32_t n = next_object_number(edited);
  set_object(edited, n, 0, stream_with({{"Type", CosObject::name("EmbeddedFile")}}));
  // Both ways of saving must refuse with the same words. The full save would fail on the unedited
  // document too, but here the message names the edit.
  for (const auto& result : {save_incremental(edited, {}), save_document(edited, {})}) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(),
              prefix + "an edited or added embedded file can't be encrypted" + suffix);
  }

  // Security that was to change, or a trailer without /Encrypt.
  CosDocument changed = document;
  detail::state(changed).write_handler_selector = 1;
  CosDocument no_encrypt = document;
  no_encrypt.remove_trailer_entry("Encrypt");
  for (const CosDocument* d : {&changed, &no_encrypt}) {
    for (const auto& result : {save_incremental(*d, {}), save_document(*d, {})}) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text(), prefix + "the document's security can't change" + suffix);
    }
  }

  // The decode limit is checked first.
  CosDocument limited = changed;
  // The copy already has the changed security that was refused above, so getting the decode limit
  // error instead proves the order of the two checks.
  limited.set_decode_limit_for_testing(1024);
  EXPECT_EQ(save_document(limited, {}).error().kind, PdfErrorKind::ReadOnlyDecodeLimit);
  EXPECT_EQ(save_incremental(limited, {}).error().kind, PdfErrorKind::ReadOnlyDecodeLimit);
}

// Files protected by qpdf, edited, saved three ways and checked by qpdf with
// the password.
struct Protection {
  // Becomes the last part of the test name, so it may hold letters, digits and underscores only,
  // as GoogleTest demands.
  const char* name;
  // Pasted unquoted into a shell command, so that it splits into separate options.
  const char* qpdf_arguments;
};

// GoogleTest finds this by its name and argument type. Without it, a failure would print the raw
// bytes of the struct.
void PrintTo(const Protection& p, std::ostream* os) { *os << p.name; }

class EncryptedSave : public ::testing::TestWithParam<Protection> {};

std::optional<ByteBuffer> protect_with_qpdf(const std::string& plain, const char* arguments) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("writer-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before qpdf reads it.
  std::ofstream(dir / "in.pdf", std::ios::binary) << plain;
  // The double dash ends qpdf's group of --encrypt options; the input and output paths follow it.
  const std::string command = fmt::format("timeout 60 qpdf {} -- '{}' '{}' > /dev/null 2>&1",
                                          arguments, (dir / "in.pdf").string(),
                                          (dir / "out.pdf").string());
  std::optional<ByteBuffer> result;
  // Anything but status 0 gives no result: qpdf missing, stopped by the timeout, or ending with an
  // error or a warning. The caller has to test for that.
  if (std::system(command.c_str()) == 0) {
    result = base_testing::read_file_bytes(dir / "out.pdf");
  }
  fs::remove_all(dir);
  return result;
}

save_testing::QpdfCheck qpdf_check_with_password(const ByteBuffer& bytes, const std::string& password,
                                                 const std::string& more = "") {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("writer-check-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "file.pdf", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The password stands in single quotes, so it can't contain one itself. Extra options go in
  // unquoted and may be empty.
  const std::string command =
      fmt::format("timeout 60 qpdf --password='{}' --check {} '{}' > '{}' 2>&1", password, more,
                  (dir / "file.pdf").string(), (dir / "log").string());
  const int status = std::system(command.c_str());
  save_testing::QpdfCheck result;
  // The exit code has a meaning only if the shell ended normally; otherwise the status keeps its
  // initial value.
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  // The log holds both output streams of qpdf for the failure message and must be read before the
  // directory is removed.
  result.output = base_testing::read_file_text(dir / "log");
  fs::remove_all(dir);
  return result;
}

CosDocument open_with(const ByteBuffer& bytes, std::string_view password) {
  auto document = open_document(std::make_shared<const ByteBuffer>(bytes),
                                SecurityCredentials::with_password(password));
  // A function that returns a value can't use ASSERT_TRUE, so a failed open is recorded here and
  // an empty document is returned.
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().text());
  return document ? std::move(*document) : CosDocument{};
}

// The value of a key, resolved; Null when it is missing.
SharedObject resolved(const CosDocument& document, const SharedObject& holder,
                      std::string_view key) {
  // A holder that isn't a dictionary counts as a missing key, so calls can be nested without a
  // check after each step.
  const CosDictionary* dict = holder->as_dictionary();
  const CosObject* value = dict != nullptr ? dict->get(key) : nullptr;
  return value != nullptr ? resolve_object(document, *value) : share_object(CosObject{});
}

// The decoded content of the first page's stream.
std::string page_content(const CosDocument& document) {
  // Follows /Root, /Pages, /Kids, the first kid and its /Contents, resolving references on the
  // way. The trailer must have a /Root, which is dereferenced unchecked; a break further down
  // gives an empty string.
  const SharedObject catalog = resolve_object(document, *document.trailer().get("Root"));
  const SharedObject kids = resolved(document, resolved(document, catalog, "Pages"), "Kids");
  if (kids->as_array() == nullptr || kids->as_array()->empty()) return {};
  const SharedObject page = resolve_object(document, kids->as_array()->front());
  const SharedObject contents = resolved(document, page, "Contents");
  if (contents->as_stream() == nullptr) return {};
  // Decoding is limited to 1 << 20 bytes, far above the short test page. A failure gives an empty
  // string, which can't equal the expected text.
  auto decoded = decode_stream(*contents->as_stream(), 1 << 20);
  return decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
}

// A missing /Info and a title that isn't a string both give an empty string.
std::string info_title(const CosDocument& document) {
  const CosObject* info = document.trailer().get("Info");
  if (info == nullptr) return {};
  const SharedObject title = resolved(document, resolve_object(document, *info), "Title");
  return title->as_string() ? title->as_string()->bytes : std::string();
}

TEST_P(EncryptedSave, KeepsTheFilesKeyAndPasses) {
  const auto protected_file = protect_with_qpdf(plain_file(), GetParam().qpdf_arguments);
  ASSERT_TRUE(protected_file.has_value()) << "qpdf could not protect the file";
  CosDocument document = open_with(*protected_file, "user");
  ASSERT_NE(document.security(), nullptr);
  // One edit: a new title, a string that must be encrypted.
  const auto info_id = dict_get_reference(document.trailer(), "Info");
  ASSERT_TRUE(info_id.has_value());
  // Copies the dictionary out of the shared object, so the edit reaches the document through
  // replace_object and not by changing an object others may hold.
  CosDictionary info = *get_object(document, info_id->number, info_id->generation)->as_dictionary();
  dict_set(info, "Title", CosObject::string("New title"));
  ASSERT_TRUE(replace_object(document, info_id->number, info_id->generation,
                             CosObject::dictionary(info)).has_value());

  SaveOptions options;
  options.mod_date = "D:20260101000000Z";
  // 0 is a full save with object streams, 1 a full save without them, and 2 an incremental update.
  // All three start from the same edited document.
  for (const int way : {0, 1, 2}) {
    SCOPED_TRACE(way);
    options.object_streams = way != 1;
    auto bytes = way == 2 ? save_incremental(document, options) : save_document(document, options);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
    const auto check = qpdf_check_with_password(*bytes, "user");
    EXPECT_EQ(check.status, 0) << check.output;
    // The new title is not in the file as plain text.
    EXPECT_EQ(text_of(*bytes).find("New title"), std::string::npos);
    const CosDocument again = open_with(*bytes, "user");
    EXPECT_TRUE(again.notices().empty());
    EXPECT_EQ(info_title(again), "New title");
    EXPECT_EQ(page_content(again), "BT /F1 24 Tf 72 720 Td (Secret potato) Tj ET");
    // Opening without a password must fail, which shows that the output is still protected and not
    // just readable with the right password.
    EXPECT_EQ(open_document(std::make_shared<const ByteBuffer>(*bytes),
                            SecurityCredentials::none())
                  .error()
                  .kind,
              PdfErrorKind::PasswordRequired);
    if (way == 2) {
      // Stops the test if the update is shorter than the original, since the comparison below
      // would then read past its end.
      ASSERT_GE(bytes->size(), protected_file->size());
      // An incremental update appends: the protected file must be its unchanged beginning, and the
      // /Encrypt and /ID entries must carry over whole.
      EXPECT_TRUE(std::equal(protected_file->begin(), protected_file->end(), bytes->begin()));
      EXPECT_EQ(*again.trailer().get("Encrypt"), *document.trailer().get("Encrypt"));
      EXPECT_EQ(*again.trailer().get("ID"), *document.trailer().get("ID"));
    } else {
      // The file identifier, from which the key is made, is kept.
      const auto& ids = *again.trailer().get("ID")->as_array();
      EXPECT_EQ(ids[0], document.trailer().get("ID")->as_array()->front());
    }
  }

  // A required new identifier keeps the first string, which the key uses.
  CosDocument renewed = document;
  // Works on a copy that still has the edited title, so the update has something to write besides
  // the identifier.
  renewed.require_new_file_id();
  auto bytes = save_incremental(renewed, {});
  ASSERT_TRUE(bytes.has_value());
  const CosDocument again = open_with(*bytes, "user");
  const auto& ids = *again.trailer().get("ID")->as_array();
  EXPECT_EQ(ids[0], document.trailer().get("ID")->as_array()->front());
  // The second string is the one that changes. Opening with the password and the qpdf check
  // confirm that the key still fits.
  EXPECT_NE(ids[1], document.trailer().get("ID")->as_array()->at(1));
  EXPECT_EQ(qpdf_check_with_password(*bytes, "user").status, 0);
}

// Recent qpdf releases refuse to write RC4 without --allow-weak-crypto. At 128 bits qpdf takes RC4
// unless --use-aes=y is given, while 256 bits always means AES.
INSTANTIATE_TEST_SUITE_P(
    Qpdf, EncryptedSave,
    ::testing::Values(Protection{"rc4_40", "--allow-weak-crypto --encrypt user owner 40"},
                      Protection{"rc4_128", "--allow-weak-crypto --encrypt user owner 128"},
                      Protection{"aes_128", "--encrypt user owner 128 --use-aes=y"},
                      Protection{"aes_256", "--encrypt user owner 256"}),
    [](const ::testing::TestParamInfo<Protection>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(EncryptedSave, AppliedAndRemovedSecurity) {
  for (const SecurityKind kind : {SecurityKind::Rc4Key40, SecurityKind::Rc4Key128,
                                  SecurityKind::Aes128, SecurityKind::Aes256}) {
    SCOPED_TRACE(static_cast<int>(kind));
    CosDocument document = open_text(plain_file());
    EncryptionRequest request;
    request.seed[0] = 7;
    request.user_password = base::SecureBytes(span_of("new user"));
    request.owner_password = base::SecureBytes(span_of("new owner"));
    // In two's complement this is 0xFFFFFFFC: the two lowest bits are clear and the others set,
    // which grants all permissions in a PDF.
    request.permissions = -4;
    request.kind = kind;
    apply_security(document, request);
    // One document is saved both ways, so the first save must leave the requested security in
    // place for the second.
    for (const bool incremental : {false, true}) {
      SaveOptions options;
      auto bytes = incremental ? save_incremental(document, options) : save_document(document, options);
      ASSERT_TRUE(bytes.has_value()) << bytes.error().text();
      // The update cannot change the security: a full save is written.
      EXPECT_EQ(text_of(*bytes).substr(0, 9), "%PDF-1.6\n");
      // The header alone would also fit an appended update. The absence of the page text rules one
      // out, because an update would keep the plain original bytes in front.
      EXPECT_EQ(text_of(*bytes).find("Secret potato"), std::string::npos);
      const auto check = qpdf_check_with_password(*bytes, "new user", "--allow-weak-crypto");
      EXPECT_EQ(check.status, 0) << check.output;
      const CosDocument again = open_with(*bytes, "new user");
      EXPECT_EQ(info_title(again), "A title");
      EXPECT_EQ(page_content(again), "BT /F1 24 Tf 72 720 Td (Secret potato) Tj ET");
    }
  }

  // Now the other direction: a protected file is opened with the owner password, loses its
  // encryption and is saved through the incremental call.
  const auto protected_file = protect_with_qpdf(plain_file(), "--encrypt user owner 256");
  ASSERT_TRUE(protected_file.has_value());
  CosDocument document = open_with(*protected_file, "owner");
  remove_encryption(document);
  auto bytes = save_incremental(document, {});
  ASSERT_TRUE(bytes.has_value());
  // No password is passed to this check or to the reopening below, so both would fail if the
  // output were still encrypted.
  EXPECT_QPDF_CLEAN(*bytes);
  const CosDocument again = save_testing::reopen(*bytes);
  EXPECT_EQ(again.security(), nullptr);
  // The handler and the trailer entry are checked separately, since a leftover /Encrypt would make
  // other readers expect encrypted data.
  EXPECT_EQ(again.trailer().get("Encrypt"), nullptr);
  EXPECT_EQ(info_title(again), "A title");
  EXPECT_EQ(page_content(again), "BT /F1 24 Tf 72 720 Td (Secret potato) Tj ET");
}

}  // namespace
}  // namespace varnosta::pdf
