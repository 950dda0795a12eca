// varnosta-cos as people run it: the writing commands, checked with qpdf,
// mutool and pdftotext.
#include "../../libs/pdf/tests/crypt_fixture.hpp"

#include <base_testing/require.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using varnosta::pdf::testing::CommandResult;
using varnosta::pdf::testing::qpdf_field;
using varnosta::pdf::testing::read_file;
using varnosta::pdf::testing::run_command;
using varnosta::pdf::testing::shell_quote;
using varnosta::pdf::testing::TempDir;

// Runs the varnosta-cos program through the shell and judges the files it writes by what qpdf,
// mutool, pdftotext and pdfinfo make of them. The tests start it through cos and quote paths with
// q, and page_contents uses qpdf to pull out the content streams, so that the protected,
// decrypted, unprotected and plainly saved forms of one input can be compared. A test that writes
// files makes its own TempDir, so no test depends on what another left behind.
const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-cos";

std::string input_file() {
  return std::string(TOLVANESK_SHARED_DIR) +
         "/corpus/pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
}

// The arguments reach the shell as they are, so callers quote paths themselves. Standard error is
// folded into the output: tests can match error messages, and an exact match on the output also
// shows that nothing was complained about.
CommandResult cos(const std::string& args) { return run_command(tool + " " + args + " 2>&1"); }

std::string q(const fs::path& path) { return shell_quote(path.string()); }

// The decoded content streams of every page, in page order, as qpdf reads them.
std::vector<std::string> page_contents(const fs::path& file, const std::string& password = "") {
  // The leading space belongs to the option, so without a password the commands below carry no
  // trace of it.
  const std::string pw = password.empty() ? "" : " --password=" + shell_quote(password);
  const CommandResult pages = run_command("qpdf --show-pages" + pw + " " + q(file));
  EXPECT_EQ(pages.status, 0) << pages.output;
  std::vector<std::string> contents;
  std::size_t at = 0;
  // qpdf indents each content stream reference by four spaces on a line of its own. For "\n    12
  // 0 R" the match is five characters long, so at moves to the 1 and the text up to the next space
  // is "12". A page with several content streams would give several entries.
  while ((at = pages.output.find("\n    ", at)) != std::string::npos) {
    at += 5;
    const std::string number = pages.output.substr(at, pages.output.find(' ', at) - at);
    contents.push_back(run_command(fmt::format("qpdf{} --show-object={} --filtered-stream-data {}",
                                               pw, number, q(file)))
                           .output);
  }
  return contents;
}

// One row for each --kind, holding what qpdf must report about the protected file.
struct KindCase {
  const char* kind;
  const char* revision;
  const char* method;   // "" for the RC4 kinds
  std::size_t key_hex;  // the length of qpdf's "Encryption key" in hex digits
};

class Protect : public ::testing::TestWithParam<KindCase> {};

TEST_P(Protect, OutsideToolsReadWhatWeWrote) {
  const KindCase& c = GetParam();
  TempDir dir;
  const fs::path plain = dir.file("plain.pdf");
  const fs::path out = dir.file("protected.pdf");
  const fs::path again = dir.file("again.pdf");
  // The doubled braces come out of this first formatting as a plain {}, which is filled later with
  // a different output path for each of the two runs. Text inserted here is formatted a second
  // time, so it must hold no braces itself. The seed is fixed, which is what lets the two files be
  // compared byte for byte.
  const std::string protect = fmt::format(
      "protect {} {{}} --kind {} --user 'open sesame' --owner 'master key' --seed {} "
      "--permissions 20",
      shell_quote(input_file()), c.kind, std::string(64, 'a'));
  ASSERT_EQ(cos(fmt::format(fmt::runtime(protect), q(out))).status, 0);
  ASSERT_EQ(cos(fmt::format(fmt::runtime(protect), q(again))).status, 0);
  EXPECT_EQ(*read_file(out), *read_file(again)) << "the same seed gives the same bytes";
  // The same input saved without protection is the baseline for the page count, text and content
  // streams below.
  ASSERT_EQ(cos(fmt::format("save {} {}", shell_quote(input_file()), q(plain))).status, 0);

  // The user and the owner password must each open the file and show the same encryption settings.
  for (const char* password : {"open sesame", "master key"}) {
    SCOPED_TRACE(password);
    const std::string pw = shell_quote(password);
    const CommandResult check =
        run_command(fmt::format("qpdf --check --password={} {}", pw, q(out)));
    EXPECT_EQ(check.status, 0) << check.output;
    const CommandResult shown = run_command(
        fmt::format("qpdf --show-encryption --show-encryption-key --password={} {}", pw, q(out)));
    ASSERT_EQ(shown.status, 0) << shown.output;
    EXPECT_EQ(qpdf_field(shown.output, "R"), c.revision);
    // Permissions 20 is 0x14. Revision 2 sets all the bits above the low six: 0xFFFFFFC0 with 0x14
    // is 0xFFFFFFD4, or -44. Later revisions give the bits worth 0xF00 a meaning, and they stay
    // clear because they were not granted: 0xFFFFF0D4, or -3884.
    EXPECT_EQ(qpdf_field(shown.output, "P"), c.revision == std::string("2") ? "-44" : "-3884");
    // A missing key line counts as length 0 and fails the comparison, instead of reading an empty
    // optional.
    EXPECT_EQ(qpdf_field(shown.output, "Encryption key").value_or("").size(), c.key_hex);
    if (*c.method != '\0') {
      for (const char* what : {"stream", "string"}) {
        EXPECT_NE(shown.output.find(fmt::format("{} encryption method: {}\n", what, c.method)),
                  std::string::npos)
            << shown.output;
      }
    }
    // Drawing makes mutool decrypt and interpret the pages, which goes further than checking the
    // file's structure.
    const CommandResult drawn =
        run_command(fmt::format("mutool draw -p {} -o /dev/null {} 2>&1", pw, q(out)));
    EXPECT_EQ(drawn.status, 0) << drawn.output;
  }
  // A wrong password must be refused, or the successes above would not show that the password
  // matters.
  EXPECT_NE(run_command(fmt::format("mutool draw -p nope -o /dev/null {} 2>&1", q(out))).status, 0);
  EXPECT_NE(run_command(fmt::format("qpdf --check --password=nope {}", q(out))).status, 0);

  // qpdf removes the encryption here, so the comparison with the plain file does not rest on the
  // tool's own decryption.
  const fs::path decrypted = dir.file("decrypted.pdf");
  ASSERT_EQ(run_command(
                fmt::format("qpdf --password='open sesame' --decrypt {} {}", q(out), q(decrypted)))
                .status,
            0);
  EXPECT_EQ(run_command("qpdf --show-npages " + q(decrypted)).output,
            run_command("qpdf --show-npages " + q(plain)).output);
  EXPECT_EQ(run_command("pdftotext " + q(decrypted) + " -").output,
            run_command("pdftotext " + q(plain) + " -").output);
  const std::vector<std::string> want = page_contents(plain);
  // The fixed count keeps the comparisons from passing on two empty lists.
  EXPECT_EQ(want.size(), 4u);
  EXPECT_EQ(page_contents(decrypted), want);

  // unprotect with either password gives the plain file back.
  const fs::path unprotected = dir.file("unprotected.pdf");
  ASSERT_EQ(
      cos(fmt::format("unprotect {} {} --password 'master key'", q(out), q(unprotected))).status,
      0);
  EXPECT_EQ(run_command("qpdf --show-encryption " + q(unprotected)).output,
            "File is not encrypted\n");
  EXPECT_EQ(page_contents(unprotected), want);
}

// The last number is two hex digits for each key byte: 40 bits are 5 bytes and so 10 digits, 256
// bits are 32 bytes and so 64.
INSTANTIATE_TEST_SUITE_P(Kinds, Protect,
                         ::testing::Values(KindCase{"rc4-40", "2", "", 10},
                                           KindCase{"rc4-128", "3", "", 32},
                                           KindCase{"aes-128", "4", "AESv2", 32},
                                           KindCase{"aes-256", "6", "AESv3", 64}),
                         [](const auto& param_info) {
                           // GoogleTest allows no hyphens in a parameter name, so "rc4-40" becomes
                           // "rc440".
                           std::string name = param_info.param.kind;
                           std::erase(name, '-');
                           return name;
                         });

TEST(Save, EachFormPassesQpdfAndKeepsTheEdit) {
  TempDir dir;
  const std::string in = shell_quote(input_file());
  struct Case {
    const char* options;
    bool incremental;
  };
  for (const Case c :
       {Case{"", false}, Case{"--no-object-streams", false}, Case{"--incremental", true}}) {
    SCOPED_TRACE(c.options);
    const fs::path out = dir.file("saved.pdf");
    // The title mixes accented Latin letters, a symbol outside Latin-1 and a character above
    // U+FFFF, which takes a surrogate pair in UTF-16.
    const CommandResult saved =
        cos(fmt::format("save {} {} {} --set-info /Title 'Ação ☃ 𝄞'", in, q(out), c.options));
    ASSERT_EQ(saved.status, 0) << saved.output;
    const CommandResult check = run_command("qpdf --check " + q(out));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(run_command("pdfinfo " + q(out)).output.find("Title:           Ação ☃ 𝄞\n"),
              std::string::npos);
    // An incremental save only appends, so the original must be an exact prefix of the result. The
    // size is asserted first because std::equal reads as many bytes from written as original has.
    if (c.incremental) {
      const auto original = read_file(input_file());
      const auto written = read_file(out);
      ASSERT_GT(written->size(), original->size());
      EXPECT_TRUE(std::equal(original->begin(), original->end(), written->begin()));
    }
    EXPECT_EQ(cos("notices " + q(out)).output, "");
  }
}

TEST(Commands, ObjectTextAndErrors) {
  const std::string in = shell_quote(input_file());
  // No header and no trailer: read from its object headers, its one page
  // is not among them.
  TempDir dir;
  const fs::path headless = dir.path() / "headless.pdf";
  std::ofstream(headless, std::ios::binary)
      << "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
         "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
  // A tree read whole that holds no page counts none.
  const fs::path empty = dir.path() / "empty.pdf";
  std::ofstream(empty, std::ios::binary) << "%PDF-1.7\n"
                                            "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                                            "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                                            "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
  // An empty page tree is a valid answer, 0 with status 0, while the headless file in the table
  // below must fail.
  const CommandResult none = cos("pages " + shell_quote(empty.string()));
  EXPECT_EQ(none.status, 0) << none.output;
  EXPECT_EQ(none.output, "0\n");
  const CommandResult object = cos("object " + in + " 1");
  EXPECT_EQ(object.status, 0);
  EXPECT_EQ(object.output, "<</Font <</F29 4 0 R>>/ProcSet [/PDF /Text]>>\n");
  struct Case {
    std::string args;
    std::string text;  // the start of what is printed
  };
  // Each row has one thing wrong. The des row carries a full 64-digit seed, so the kind is what
  // gets refused. Writing to /dev/null leaves no output file behind.
  for (const Case& c : std::vector<Case>{
           {"object " + in + " x", "bad object number or generation"},
           {"protect " + in + " /dev/null --kind des --user u --owner o --seed " +
                std::string(64, '0'),
            "unknown security kind des"},
           {"protect " + in + " /dev/null --kind aes-256 --user u --owner o --seed 00",
            "the seed must be 64 hexadecimal digits"},
           {"save " + in + " /dev/null --frobnicate", "usage: varnosta-cos"},
           {"pages /nonexistent.pdf", "cannot read /nonexistent.pdf"},
           {"pages " + shell_quote(headless.string()), "the document has no pages"},
       }) {
    SCOPED_TRACE(c.args);
    const CommandResult result = cos(c.args);
    EXPECT_EQ(result.status, 2);
    // rfind from position 0 can match only at the very start, so this tests a prefix and leaves
    // the rest of the message free.
    EXPECT_EQ(result.output.rfind(c.text, 0), 0u) << result.output;
  }
}

// The tool starts once per file: OpenSSL, linked in or bound at start, would
// cost every start its tables (OpenSSL's relocations were most of the
// program's), though only encrypted files call it. The program carries none
// of it and binds none of it; the encrypted files of the tests here load it.
TEST(Commands, CarriesNoOpenSslUntilAFileNeedsIt) {
  TOLVANESK_REQUIRE_PROGRAM("nm");
  const CommandResult carried = run_command("nm " + shell_quote(tool));
  ASSERT_EQ(carried.status, 0) << carried.output;
  // A stripped program would list no symbols and pass the searches below without proving anything;
  // finding main rules that out.
  ASSERT_NE(carried.output.find(" T main\n"), std::string::npos)
      << "the program has no symbols to read";
  // The -D listing holds the dynamic symbols, which include those bound from shared libraries at
  // start.
  const CommandResult bound = run_command("nm -D " + shell_quote(tool));
  ASSERT_EQ(bound.status, 0) << bound.output;
  for (const std::string& listing : {carried.output, bound.output}) {
    // The leading space ties the prefix to the start of a symbol name, so a longer name with EVP_
    // inside it does not match.
    for (const char* prefix : {" EVP_", " OPENSSL_", " CRYPTO_", " ERR_"}) {
      const std::size_t at = listing.find(prefix);
      EXPECT_EQ(at, std::string::npos) << listing.substr(at == std::string::npos ? 0 : at, 60);
    }
  }
}

TEST(Commands, PasswordOpensProtectedFiles) {
  TempDir dir;
  const fs::path out = dir.file("protected.pdf");
  ASSERT_EQ(cos(fmt::format("protect {} {} --kind aes-128 --user u --owner o --seed {}",
                            shell_quote(input_file()), q(out), std::string(64, '1')))
                .status,
            0);
  // No password and a wrong one give different messages. The option is accepted both after the
  // file and before it.
  EXPECT_EQ(cos("pages " + q(out)).output, "the document is protected by a password\n");
  EXPECT_EQ(cos("pages " + q(out) + " --password x").output, "the password is incorrect\n");
  EXPECT_EQ(cos("pages --password u " + q(out)).output, "4\n");
  // Streams decrypt with the password: page 1's content as qpdf reads it.
  const CommandResult pages = run_command("qpdf --show-pages --password=u " + q(out));
  const std::size_t at = pages.output.find("\n    ") + 5;
  const std::string number = pages.output.substr(at, pages.output.find(' ', at) - at);
  // The tool reads with the owner password and qpdf with the user password, so equal content shows
  // that both lead to the same plain stream. The search for BT, the operator that begins text,
  // makes sure it is real page content and not two empty results.
  const std::string content = cos("stream " + q(out) + " " + number + " --password o").output;
  EXPECT_EQ(content, page_contents(out, "u").at(0));
  EXPECT_NE(content.find("BT"), std::string::npos);
}

}  // namespace
