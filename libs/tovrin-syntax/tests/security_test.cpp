// The standard security handler on files whose encryption the test writes
// itself, with the handler's own primitives, so every rule can be reached.
#include "pdf/crypt.hpp"
#include "syntax_test_support.hpp"
#include "tovrin-syntax/aes.hpp"
#include "tovrin-syntax/filters.hpp"
#include "tovrin-syntax/md5.hpp"
#include "tovrin-syntax/rc4.hpp"
#include "tovrin-syntax/security_handler.hpp"
#include "tovrin-syntax/typed_access.hpp"

namespace tovrin::syntax {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::PdfBuilder;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Builds a PDF hex string, two digits per byte, so binary values such as O, U or encrypted text
// can sit inside a dictionary without escaping. The bytes 0x0A 0xFF give <0AFF>, and empty input
// gives <>.
std::string hex_string(const Bytes& b) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out = "<";
  for (std::uint8_t c : b) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out + ">";
}

// Brings a password to exactly 32 bytes: longer ones are cut, shorter ones are filled from the
// start of the standard padding. "user" keeps its 4 bytes and takes 28 bytes of padding, and an
// empty password becomes the whole padding string, which legacy() also uses as the known text
// behind U.
Bytes padded(const Bytes& password) {
  Bytes out(password.begin(), password.begin() + std::min<std::size_t>(password.size(), 32));
  const auto& pad = varnosta::pdf::password_padding;
  out.insert(out.end(), pad.begin(), pad.begin() + static_cast<std::ptrdiff_t>(32 - out.size()));
  return out;
}

// Works in place and makes a new key schedule at each call, so every call starts at the beginning
// of the key stream. The repeated passes in legacy() depend on that.
void rc4(const Bytes& key, Bytes& data) {
  Rc4State st = rc4_key_schedule(key);
  rc4_apply(st, data);
}

// This value is hashed into the legacy file key, and into U from revision 3 on, so the ID array in
// the trailer must carry the same bytes or no password will match.
const Bytes file_id = bytes_of("0123456789abcdef");

// The entries of a revision 2 to 4 Encrypt dictionary and its file key.
struct Legacy {
  // The padded user password encrypted under a key made from the owner password. It is an input to
  // the file key, so it has to be complete before that key is hashed.
  Bytes o;
  // The check value: a reader that derives the right file key can reproduce it.
  Bytes u;
  Bytes key;
};

// Derives O, then the file key, then U, in that order because each depends on the one before. n is
// the key length in bytes and must not exceed 16, the size of an MD5 digest. r and p must be the
// values later written to the dictionary, since both affect the key.
Legacy legacy(const Bytes& user, const Bytes& owner, std::size_t n, int r, std::int32_t p, bool metadata = true) {
  Legacy out;
  Md5Digest h = md5_digest(padded(owner));
  if (r >= 3) {
    // These 50 extra rounds hash the full 16-byte digest, whatever n is; the rounds for the file
    // key further down hash only the first n bytes.
    for (int i = 0; i < 50; ++i) h = md5_digest(ByteView(h.data(), h.size()));
  }
  const Bytes owner_key(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(n));
  out.o = padded(user);
  rc4(owner_key, out.o);
  if (r >= 3) {
    // Together with the pass above this makes 20 encryptions, each under the owner key with every
    // byte XORed with the pass number. Someone holding the owner password undoes them from 19 down
    // to 0 and gets the padded user password back.
    for (int i = 1; i <= 19; ++i) {
      Bytes k = owner_key;
      for (auto& b : k) b ^= static_cast<std::uint8_t>(i);
      rc4(k, out.o);
    }
  }
  Md5 md5;
  md5.update(padded(user));
  md5.update(out.o);
  // P is hashed as four bytes, low byte first. The conversion to unsigned makes the shifts well
  // defined for negative values: -4 becomes 0xFFFFFFFC and is hashed as FC FF FF FF.
  const auto up = static_cast<std::uint32_t>(p);
  const std::uint8_t pb[4] = {static_cast<std::uint8_t>(up), static_cast<std::uint8_t>(up >> 8),
                              static_cast<std::uint8_t>(up >> 16), static_cast<std::uint8_t>(up >> 24)};
  md5.update(ByteView(pb, 4));
  md5.update(file_id);
  // The four FF bytes enter the hash only when both conditions hold, so with revision 3 the
  // metadata argument changes nothing. MetadataFlagEntersOnlyRevision4 relies on this.
  if (r >= 4 && !metadata) {
    const std::uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    md5.update(ByteView(ff, 4));
  }
  Md5Digest k = md5.finish();
  if (r >= 3) {
    for (int i = 0; i < 50; ++i) k = md5_digest(ByteView(k.data(), n));
  }
  out.key.assign(k.begin(), k.begin() + static_cast<std::ptrdiff_t>(n));
  // Revision 2 encrypts the padding string itself, which gives a U of 32 bytes straight away.
  if (r == 2) {
    out.u = padded({});
    rc4(out.key, out.u);
  } else {
    Md5 m;
    m.update(padded({}));
    m.update(file_id);
    const Md5Digest d = m.finish();
    out.u.assign(d.begin(), d.end());
    // Pass 0 leaves the key unchanged by the XOR, so this loop holds all 20 passes, where the one
    // for O starts at 1 after a separate first pass.
    for (int i = 0; i < 20; ++i) {
      Bytes kk = out.key;
      for (auto& b : kk) b ^= static_cast<std::uint8_t>(i);
      rc4(kk, out.u);
    }
    // Only the first 16 bytes come from the digest. The rest is arbitrary filler that brings U to
    // its 32 bytes, and the tests that open these files show that it takes no part in the password
    // check.
    out.u.resize(32, 0x55);
  }
  return out;
}

// A revision 6 set of O, U, OE and UE for a file key.
struct Modern {
  // o and u are 48 bytes each: a 32-byte hash, an 8-byte validation salt and an 8-byte key salt.
  // oe and ue hold the same 32-byte file key, wrapped once for each password.
  Bytes o, u, oe, ue, key;
};

// Wraps the file key with a zero IV and no padding; 32 bytes are exactly two AES blocks, so the
// result is 32 bytes as well.
Bytes aes256_wrap(const std::array<std::uint8_t, 32>& kek, const Bytes& key) {
  auto ks = aes256_expand_key(ByteView(kek));
  const std::uint8_t iv[16] = {};
  return aes_cbc_encrypt(*ks, iv, key);
}

// Unlike in legacy(), the file key is chosen freely and not derived from a password. Each password
// is hashed twice, with the validation salt for the check value and with the key salt for the key
// that wraps the file key.
Modern modern(const Bytes& user, const Bytes& owner) {
  Modern m;
  m.key = Bytes(32, 0x3C);
  const Bytes uvs = bytes_of("uvsaltuv"), uks = bytes_of("uksaltuk");
  const Bytes ovs = bytes_of("ovsaltov"), oks = bytes_of("oksaltok");
  const auto uh = revision6_hash(user, uvs, {}, 6);
  m.u.assign(uh.begin(), uh.end());
  m.u.insert(m.u.end(), uvs.begin(), uvs.end());
  m.u.insert(m.u.end(), uks.begin(), uks.end());
  m.ue = aes256_wrap(revision6_hash(user, uks, {}, 6), m.key);
  // The owner hashes also take in the whole 48-byte U, so both salts must have been appended to it
  // before this point.
  const auto oh = revision6_hash(owner, ovs, m.u, 6);
  m.o.assign(oh.begin(), oh.end());
  m.o.insert(m.o.end(), ovs.begin(), ovs.end());
  m.o.insert(m.o.end(), oks.begin(), oks.end());
  m.oe = aes256_wrap(revision6_hash(owner, oks, m.u, 6), m.key);
  return m;
}

// Derives the key for one object from the file key, the low three bytes of the object number and a
// generation fixed at 0, so it fits only objects written with generation 0. Object 4 adds 04 00 00
// 00 00.
Bytes object_key(const Bytes& file_key, int number, bool aes) {
  Md5 md5;
  md5.update(file_key);
  const std::uint8_t id[5] = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                              static_cast<std::uint8_t>(number >> 16), 0, 0};
  md5.update(ByteView(id, 5));
  if (aes) md5.update(testing::view("sAlT"));
  const Md5Digest d = md5.finish();
  // The key is five bytes longer than the file key but at most 16: a 5-byte file key gives 10
  // bytes, a 16-byte one stays at 16.
  return Bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(file_key.size() + 5, 16)));
}

enum class Method { Rc4, Aes128, Aes256, None };

// Encrypts one string or stream body as it must stand in the file. number has to be the object
// that will hold the result, because RC4 and AES-128 mix it into the key; AES-256 uses the file
// key directly and ignores it.
Bytes encrypt_for(Method method, const Bytes& file_key, int number, const Bytes& plain) {
  switch (method) {
    case Method::None:
      return plain;
    case Method::Rc4: {
      Bytes out = plain;
      rc4(object_key(file_key, number, false), out);
      return out;
    }
    case Method::Aes128:
    case Method::Aes256: {
      const Bytes key = method == Method::Aes128 ? object_key(file_key, number, true) : file_key;
      auto ks = method == Method::Aes128 ? aes128_expand_key(key) : aes256_expand_key(key);
      Bytes data = plain;
      // Padding is always added, each byte holding the pad length. The 15-byte default content
      // gets one byte 01, "Secret title" with 12 bytes gets four bytes 04, and a multiple of 16
      // gets a full extra block.
      const std::uint8_t pad = static_cast<std::uint8_t>(16 - data.size() % 16);
      data.insert(data.end(), pad, pad);
      Bytes iv(16, 0x21);
      // The IV is stored in front of the encrypted data, where the reader takes it from. The
      // 15-byte content therefore takes 32 bytes in the file.
      Bytes out = iv;
      const Bytes body = aes_cbc_encrypt(*ks, iv.data(), data);
      out.insert(out.end(), body.begin(), body.end());
      return out;
    }
  }
  return plain;
}

// A one-page file with an Encrypt dictionary (object 9), a page whose
// content stream is `content` encrypted by `stream`, and an Info title
// encrypted by `string`.
std::string encrypted_file(const std::string& encrypt, const Bytes& file_key, Method stream, Method string,
                           const std::string& content = "0 0 m 10 10 l S") {
  PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /Contents 4 0 R >>");
  const Bytes stream_bytes = encrypt_for(stream, file_key, 4, bytes_of(content));
  // Length counts the encrypted bytes, which under AES are more than the content has.
  b.add(4, "<< /Length " + std::to_string(stream_bytes.size()) + " >>\nstream\n" +
               std::string(stream_bytes.begin(), stream_bytes.end()) + "\nendstream");
  b.add(5, "<< /Title " + hex_string(encrypt_for(string, file_key, 5, bytes_of("Secret title"))) + " >>");
  // The Encrypt dictionary goes in unencrypted, since O and U are needed before any key exists.
  b.add(9, encrypt);
  return b.finish_table("/Root 1 0 R /Info 5 0 R /Encrypt 9 0 R /ID [" + hex_string(file_id) + hex_string(file_id) + "]");
}

// v, r and p are written as given and not compared with what l was made from. A p that differs
// from the one passed to legacy() leads to another file key, and the file no longer opens.
std::string legacy_encrypt(const Legacy& l, int v, int r, std::int32_t p, const std::string& extra = "") {
  return "<< /Filter /Standard /V " + std::to_string(v) + " /R " + std::to_string(r) + " /O " + hex_string(l.o) +
         " /U " + hex_string(l.u) + " /P " + std::to_string(p) + " " + extra + " >>";
}

// A missing stream and a failed decode come back as marker texts, so a comparison in a test fails
// with a readable value instead of dereferencing nothing.
std::string content_of(const SyntaxDocument& doc) {
  auto stream = syntax_dict_get_typed<SyntaxStream>(doc.pages.at(0).dict, "Contents");
  if (!stream) return "<none>";
  auto bytes = syntax_stream_decoded_bytes(*stream);
  return bytes ? testing::text_of(bytes->view()) : "<failed>";
}

std::string title_of(const SyntaxDocument& doc) {
  const auto& title = doc.xref->info->title;
  return title ? std::string(title->begin(), title->end()) : "<none>";
}

std::expected<SyntaxDocument, SyntaxLoadError> open(const std::string& text, std::string_view password = {}) {
  return syntax_pdf_open(testing::data_of(text), as_bytes(password));
}

TEST(SyntaxSecurity, EncryptDictionaryRefusals) {
  const Legacy l = legacy(bytes_of("u"), bytes_of("o"), 16, 3, -4);
  struct Case {
    std::string_view name;
    std::string encrypt;
    SyntaxLoadError error;
  };
  const std::string ou = " /O " + hex_string(l.o) + " /U " + hex_string(l.u) + " /P -4";
  const Case cases[] = {
      {"no Filter", "<< /V 2 /R 3 /Length 128" + ou + " >>", SyntaxLoadError::InvalidEncryption},
      {"other Filter", "<< /Filter /Foo /V 2 /R 3" + ou + " >>", SyntaxLoadError::UnsupportedAlgorithm},
      {"V 3", "<< /Filter /Standard /V 3 /R 3" + ou + " >>", SyntaxLoadError::UnsupportedAlgorithm},
      {"V 0", "<< /Filter /Standard /V 0 /R 3" + ou + " >>", SyntaxLoadError::UnsupportedAlgorithm},
      {"no V", "<< /Filter /Standard /R 3" + ou + " >>", SyntaxLoadError::InvalidEncryption},
      {"no R", "<< /Filter /Standard /V 2" + ou + " >>", SyntaxLoadError::InvalidEncryption},
      {"Length 4", "<< /Filter /Standard /V 2 /R 3 /Length 4" + ou + " >>", SyntaxLoadError::InvalidEncryption},
      {"Length 136", "<< /Filter /Standard /V 2 /R 3 /Length 136" + ou + " >>", SyntaxLoadError::InvalidEncryption},
      {"Length 128, wrong password", "<< /Filter /Standard /V 2 /R 3 /Length 128" + ou + " >>",
       SyntaxLoadError::PasswordProtected},
      {"no O", "<< /Filter /Standard /V 2 /R 3 /Length 128 /U <00> /P 0 >>", SyntaxLoadError::InvalidEncryption},
      {"R 1", "<< /Filter /Standard /V 1 /R 1" + ou + " >>", SyntaxLoadError::InvalidEncryption},
      {"R 2 with a U of 33 bytes",
       "<< /Filter /Standard /V 1 /R 2 /O " + hex_string(l.o) + " /U " + hex_string(Bytes(33, 1)) + " /P -4 >>",
       SyntaxLoadError::PasswordProtected},
      {"R 6 with an O of 47 bytes",
       "<< /Filter /Standard /V 5 /R 6 /O " + hex_string(Bytes(47, 1)) + " /U " + hex_string(Bytes(48, 1)) +
           " /P -4 /OE " + hex_string(Bytes(32, 1)) + " /UE " + hex_string(Bytes(32, 1)) + " >>",
       SyntaxLoadError::InvalidEncryption},
  };
  // The password "x" is neither "u" nor "o", so a dictionary that passes the structural checks
  // still ends in PasswordProtected. That tells those cases apart from the ones refused as invalid
  // or unsupported.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    auto doc = open(encrypted_file(c.encrypt, {}, Method::None, Method::None), "x");
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), c.error);
  }
  // An Encrypt that leads nowhere: the file is not encrypted.
  std::string plain = encrypted_file("null", {}, Method::None, Method::None);
  // 14 is the length of the text being replaced. Object 77 is never added, so the reference has no
  // target.
  plain.replace(plain.find("/Encrypt 9 0 R"), 14, "/Encrypt 77 0 R");
  auto doc = open(plain);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->xref->security().is_none());
}

TEST(SyntaxSecurity, LegacyRevisions) {
  struct Case {
    std::string_view name;
    int v, r;
    // Key length in bytes, which must agree with Length in extra: 128 bits are 16 bytes, and 41
    // bits round down to 5.
    std::size_t key;
    std::string extra;
    std::string_view password;
    bool opens;
  };
  const Case cases[] = {
      {"R2 user", 1, 2, 5, "", "user", true},
      {"R3 user, 128 bits", 2, 3, 16, "/Length 128", "user", true},
      {"R3 with Length 41 is a 5-byte key", 2, 3, 5, "/Length 41", "user", true},
      {"R2 opened with the owner password", 1, 2, 5, "", "owner", true},
      {"R3 opened with the owner password", 2, 3, 16, "/Length 128", "owner", true},
      {"R3 opened with the owner password, 40 bits", 2, 3, 5, "/Length 40", "owner", true},
      {"R3 wrong password", 2, 3, 16, "/Length 128", "nope", false},
      {"V 2.9 counts as 2", 2, 3, 16, "/Length 128", "user", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    const Legacy l = legacy(bytes_of("user"), bytes_of("owner"), c.key, c.r, -4);
    std::string encrypt = legacy_encrypt(l, c.v, c.r, -4, c.extra);
    // The first "/V 2" in the text is the V entry, as it comes before O and U. The key is still
    // made for revision 3, so the file opens only if 2.9 is read as 2.
    if (c.name.starts_with("V 2.9")) encrypt.replace(encrypt.find("/V 2"), 4, "/V 2.9");
    auto doc = open(encrypted_file(encrypt, l.key, Method::Rc4, Method::Rc4), c.password);
    ASSERT_EQ(doc.has_value(), c.opens);
    if (!c.opens) {
      EXPECT_EQ(doc.error(), SyntaxLoadError::PasswordProtected);
      // A refused file has no document to read, so the checks below must be skipped.
      continue;
    }
    EXPECT_EQ(content_of(*doc), "0 0 m 10 10 l S");
    EXPECT_EQ(title_of(*doc), "Secret title");
  }
}

TEST(SyntaxSecurity, PdfDocEncodingCandidate) {
  // The key was made from the single PDFDocEncoding byte of an accented
  // letter; the UTF-8 password is tried as it is first, then in that form.
  const Legacy l = legacy(bytes_of("caf\xE9"), bytes_of("o"), 16, 3, -4);
  const std::string file = encrypted_file(legacy_encrypt(l, 2, 3, -4, "/Length 128"), l.key, Method::Rc4, Method::Rc4);
  // The UTF-8 form has two bytes for the last letter where the key was made from one, so the
  // padded passwords differ and only the converted form can match.
  auto doc = open(file, "caf\xC3\xA9");
  ASSERT_TRUE(doc);
  EXPECT_EQ(title_of(*doc), "Secret title");
}

TEST(SyntaxSecurity, MetadataFlagEntersOnlyRevision4) {
  // Revision 3 ignores EncryptMetadata false; revision 4 mixes it in.
  const Legacy r3 = legacy(bytes_of("u"), bytes_of("o"), 16, 3, -4, false);
  auto doc = open(encrypted_file(legacy_encrypt(r3, 2, 3, -4, "/Length 128 /EncryptMetadata false"), r3.key,
                                 Method::Rc4, Method::Rc4),
                  "u");
  ASSERT_TRUE(doc);
  EXPECT_EQ(title_of(*doc), "Secret title");
  const Legacy r4 = legacy(bytes_of("u"), bytes_of("o"), 16, 4, -4, false);
  const std::string filters = "/Length 128 /EncryptMetadata false /CF << /StdCF << /CFM /V2 >> >> /StmF /StdCF /StrF /StdCF";
  auto doc4 = open(encrypted_file(legacy_encrypt(r4, 4, 4, -4, filters), r4.key, Method::Rc4, Method::Rc4), "u");
  ASSERT_TRUE(doc4);
  EXPECT_EQ(content_of(*doc4), "0 0 m 10 10 l S");
}

TEST(SyntaxSecurity, CryptFilters) {
  // The user password is empty, so the files below open without one being passed. A filter set
  // without StrF leaves strings unencrypted, which is why the first case writes its title with
  // Method::None.
  const Legacy l = legacy(bytes_of(""), bytes_of("o"), 16, 4, -4);
  struct Case {
    std::string_view name;
    std::string filters;
    Method stream;
    Method string;
  };
  const Case cases[] = {
      {"AES-128 streams, strings as stored", "/CF << /StdCF << /CFM /AESV2 >> >> /StmF /StdCF", Method::Aes128,
       Method::None},
      {"unknown method: nothing decrypted", "/CF << /StdCF << /CFM /Bogus >> >> /StmF /StdCF", Method::None,
       Method::None},
      {"RC4 both", "/CF << /StdCF << /CFM /V2 >> >> /StmF /StdCF /StrF /StdCF", Method::Rc4, Method::Rc4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    auto doc = open(encrypted_file(legacy_encrypt(l, 4, 4, -4, "/Length 128 " + c.filters), l.key, c.stream, c.string));
    ASSERT_TRUE(doc);
    EXPECT_EQ(content_of(*doc), "0 0 m 10 10 l S");
    EXPECT_EQ(title_of(*doc), "Secret title");
  }
  // Length 40 with AES: the file key is extended to 16 bytes.
  const Legacy short_key = legacy(bytes_of(""), bytes_of("o"), 5, 4, -4);
  Bytes extended = short_key.key;
  // Eleven zero bytes are added to the 5-byte key. O and U are still made with the short key; only
  // the object key is derived from the long one, and it comes out at 16 bytes, as AES-128 needs,
  // instead of 10.
  extended.resize(16, 0);
  auto doc = open(encrypted_file(legacy_encrypt(short_key, 4, 4, -4, "/Length 40 /CF << /StdCF << /CFM /AESV2 >> >> /StmF /StdCF"),
                                 extended, Method::Aes128, Method::None));
  ASSERT_TRUE(doc);
  EXPECT_EQ(content_of(*doc), "0 0 m 10 10 l S");
}

TEST(SyntaxSecurity, CryptFilterNamedByTheStream) {
  const Legacy l = legacy(bytes_of(""), bytes_of("o"), 16, 4, -4);
  const std::string encrypt =
      legacy_encrypt(l, 4, 4, -4, "/Length 128 /CF << /StdCF << /CFM /AESV2 >> >> /StmF /StdCF /StrF /StdCF");
  PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page >>");
  const std::string clear = "kept as stored";
  b.add(4, "<< /Length " + std::to_string(clear.size()) + " /Filter /Crypt >>\nstream\n" + clear + "\nendstream");
  // The object number 6 enters the key and must match the object this is added as below.
  const Bytes named = encrypt_for(Method::Aes128, l.key, 6, bytes_of("named filter"));
  b.add(6, "<< /Length " + std::to_string(named.size()) +
               " /Filter [/Crypt] /DecodeParms [<< /Name /StdCF >>] >>\nstream\n" + std::string(named.begin(), named.end()) +
               "\nendstream");
  b.add(7, "<< /Type /XRef /Length " + std::to_string(clear.size()) + " >>\nstream\n" + clear + "\nendstream");
  b.add(9, encrypt);
  auto doc = open(b.finish_table("/Root 1 0 R /Encrypt 9 0 R /ID [" + hex_string(file_id) + hex_string(file_id) + "]"));
  ASSERT_TRUE(doc);
  auto read = [&](int n) {
    auto s = syntax_resolve_typed<SyntaxStream>(*doc->xref, {n, 0}, SyntaxContext(doc->xref));
    if (!s) return std::string("<none>");
    auto d = syntax_stream_decoded_bytes(*s);
    return d ? testing::text_of(d->view()) : std::string("<failed>");
  };
  EXPECT_EQ(read(4), clear);  // the Identity crypt filter
  EXPECT_EQ(read(6), "named filter");
  EXPECT_EQ(read(7), clear);  // cross-reference streams are never encrypted
}

TEST(SyntaxSecurity, EmbeddedFilesOnly) {
  // The user password is not empty, so opening without a password cannot succeed by matching it.
  const Legacy l = legacy(bytes_of("u"), bytes_of("o"), 16, 4, -4);
  const std::string efopen = "/CF << /EmbF << /CFM /AESV2 /AuthEvent /EFOpen >> >>";
  auto make = [&](const std::string& names) {
    return encrypted_file(legacy_encrypt(l, 4, 4, -4, "/Length 128 " + efopen + " " + names), l.key, Method::None,
                          Method::None);
  };
  auto opened = open(make("/StmF /Identity /StrF /Identity"));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->xref->security().is_none());
  EXPECT_EQ(content_of(*opened), "0 0 m 10 10 l S");
  // Once StmF names the filter, ordinary streams need the key too, so the missing password is now
  // an error.
  auto refused = open(make("/StmF /EmbF /StrF /Identity"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyntaxLoadError::PasswordProtected);
  // With the same Identity filters that opened without a password, one that is given is still
  // checked, and a wrong one is refused.
  auto wrong = open(make("/StmF /Identity /StrF /Identity"), "wrong");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), SyntaxLoadError::PasswordProtected);
}

TEST(SyntaxSecurity, Revision6) {
  const Modern m = modern(bytes_of("user"), bytes_of("owner"));
  const std::string encrypt = "<< /Filter /Standard /V 5 /R 6 /Length 256 /O " + hex_string(m.o) + " /U " +
                              hex_string(m.u) + " /OE " + hex_string(m.oe) + " /UE " + hex_string(m.ue) +
                              " /P -4 /CF << /StdCF << /CFM /AESV3 >> >> /StmF /StdCF /StrF /StdCF >>";
  const std::string file = encrypted_file(encrypt, m.key, Method::Aes256, Method::Aes256);
  // Either password must lead to the same file key, the user's through UE and the owner's through
  // OE.
  for (std::string_view password : {"user", "owner"}) {
    auto doc = open(file, password);
    ASSERT_TRUE(doc) << password;
    EXPECT_EQ(content_of(*doc), "0 0 m 10 10 l S");
    EXPECT_EQ(title_of(*doc), "Secret title");
  }
  auto wrong = open(file, "nobody");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), SyntaxLoadError::PasswordProtected);
  // Only the first 127 bytes of a password count.
  const std::string long_password(200, 'L');
  // The hashes are made from 127 bytes while the file is opened with all 200, so it opens only if
  // the reader cuts the password at the same place.
  const Modern cut = modern(bytes_of(long_password.substr(0, 127)), bytes_of("o"));
  const std::string long_file = encrypted_file(
      "<< /Filter /Standard /V 5 /R 6 /O " + hex_string(cut.o) + " /U " + hex_string(cut.u) + " /OE " +
          hex_string(cut.oe) + " /UE " + hex_string(cut.ue) + " /P -4 /CF << /StdCF << /CFM /AESV3 >> >> /StmF /StdCF >>",
      cut.key, Method::Aes256, Method::None);
  EXPECT_TRUE(open(long_file, long_password));
}

}  // namespace
}  // namespace tovrin::syntax
