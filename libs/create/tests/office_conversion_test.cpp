/*
 * Runs the conversion of office files to PDF from end to end, partly with a small bash script in
 * LibreOffice's place and partly with the real program. ScopedEnv steers a run through the process
 * environment: VARNOSTA_SOFFICE names the converter and TMPDIR the folder in which work folders
 * appear, so a test can look at both afterwards. What a script could reach or do comes back
 * through its exit status, which convert_office_file puts in its error text. The real runs build a
 * document, convert it and search pdftotext's output for known words. The environment belongs to
 * the whole process, so these tests can't run at the same time in threads of one process.
 */
#include "create/office_conversion.hpp"

#include "create/find_soffice.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "package-writers/opc_package.hpp"
#include "package-writers/opc_relationship_set.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace varnosta::create;
namespace fs = std::filesystem;

TEST(OfficeProfile, IsTheFixedText) {
  base_testing::TempDir dir;
  const fs::path path = dir.path() / "registrymodifications.xcu";
  ASSERT_TRUE(write_office_profile(path));
  const std::string text = base_testing::read_file_text(path);
  // The size and the line count are pinned as numbers because the comparison with
  // office_profile_text() would still hold if the text and the written file changed together.
  EXPECT_EQ(text.size(), 925u);
  EXPECT_EQ(text, office_profile_text());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
  EXPECT_TRUE(text.ends_with("</oor:items>\n"));
  EXPECT_NE(text.find("<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
                      "oor:name=\"DisableMacrosExecution\" oor:op=\"fuse\"><value>true</value>"
                      "</prop></item>\n"),
            std::string::npos);
  // The checks above need no outside program and so come first. xmllint then tells whether the
  // file is well-formed XML; --noout keeps it from printing the document.
  TOLVANESK_REQUIRE_PROGRAM("xmllint");
  EXPECT_EQ(base_testing::run_command("xmllint --noout " + base_testing::shell_quote(path.string())).status, 0);
}

TEST(OfficeProfile, FileUrl) {
  // The space becomes %20 and the two UTF-8 bytes of é are escaped one by one, while the slashes
  // and - . _ ~ : stay as they are.
  EXPECT_EQ(profile_file_url("/tmp/a b/\xC3\xA9-._~:x"), "file:///tmp/a%20b/%C3%A9-._~:x");
  EXPECT_EQ(profile_file_url("C:\\Users\\p"), "file:///C:/Users/p");
}

TEST(OfficeConversion, MessagesCarryTheFileName) {
  EXPECT_EQ(prefix_with_file_name("a.docx", "boom"), "a.docx: boom");
  // A failed read comes in as an error code. Just the start of the message is compared, so the
  // wording after the last colon is left open.
  auto refused = accept_converted_pdf(std::unexpected(std::make_error_code(std::errc::permission_denied)),
                                      "a.docx");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("a.docx: couldn't read the converted PDF: ")) << refused.error();
  // Two bytes that are no PDF come back unchanged: this step passes on what was read and doesn't
  // judge it.
  EXPECT_EQ(accept_converted_pdf(std::vector<std::uint8_t>{1, 2}, "x").value(),
            (std::vector<std::uint8_t>{1, 2}));
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Keeps the pointer to the name, not a copy, so the name must outlive the object; the string
  // literals used here do. The value is copied by setenv and may be a temporary.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, since getenv's pointer may not outlast a change
    // of the variable.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  // Objects go in reverse order of their making, so two for the same variable nest: the inner one
  // puts back the outer one's value, the outer one the value from before the test.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly after a later object had set it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  // Empty when the variable wasn't set, which differs from being set to "": the destructor then
  // removes it instead of leaving an empty value.
  std::optional<std::string> old_;
};

// Makes an executable bash script named soffice in the folder and returns its path. A second call
// for the same folder replaces the first script.
fs::path write_script(const fs::path& dir, const std::string& body) {
  const fs::path path = dir / "soffice";
  // The stream is a temporary and closes at the end of this statement. Linux refuses to execute a
  // file that is still open for writing.
  std::ofstream(path) << "#!/bin/bash\n" << body;
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// A loopback listener of the test: its port.
struct Listener {
  int fd = -1;
  // Stays 0 when binding fails, which the test checks before it relies on the listener.
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which asks the kernel for a free one, so that
    // parallel test runs don't collide.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    // The chosen port has to be read back with getsockname. Nobody calls accept: the kernel
    // completes connections waiting in the backlog, which is all the script needs for its connect
    // to succeed.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::listen(fd, 4);
    port = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
};

// Looks through /proc for a sleep process with the given argument. Entries that aren't processes,
// or that vanish between listing and reading, give an empty string and don't match.
bool process_with_argument_exists(const std::string& argument) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // In cmdline the arguments are joined by NUL bytes and the program name comes first, so the
    // prefix test leaves out a shell or a search tool that merely mentions the number.
    if (cmdline.find(argument) != std::string::npos && cmdline.starts_with("sleep")) return true;
  }
  return false;
}

// Serves as the document wherever a script replaces LibreOffice. Those scripts don't read it, so
// the ZIP signature and two more bytes are enough.
const std::vector<std::uint8_t> zip_start = {'P', 'K', 3, 4, 0, 0};

TEST(OfficeSandbox, StandInReachesNothingOutsideTheWorkFolder) {
  TOLVANESK_REQUIRE(find_bwrap().has_value(), "bubblewrap (bwrap)");
  // The script, the secret and the work folders get separate places, so that reaching one of them
  // says nothing about the others.
  base_testing::TempDir program_dir;
  base_testing::TempDir secret_dir;
  base_testing::TempDir temp;
  const fs::path secret = secret_dir.path() / "secret.txt";
  std::ofstream(secret) << "private";
  Listener listener;
  ASSERT_GT(listener.port, 0);
  // Exit status 10 plus one bit per thing reached: the network, a file
  // outside the work folder, its own folder written.
  const fs::path script = write_script(
      program_dir.path(),
      "r=0\n"
      "if (exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(listener.port) + ") 2>/dev/null; then r=$((r|1)); fi\n"
      "if cat " + secret.string() + " >/dev/null 2>&1; then r=$((r|2)); fi\n"
      "if touch " + (program_dir.path() / "written").string() + " 2>/dev/null; then r=$((r|4)); fi\n"
      "exit $((10 + r))\n");
  // Run directly, it reaches all three.
  EXPECT_EQ(base_testing::run_command(base_testing::shell_quote(script.string())).status, 17);
  // The direct run gave 17 = 10 + 1 + 2 + 4, which shows that each probe works when nothing holds
  // it back. The file it made has to go, or the check after the sandboxed run would find it.
  fs::remove(program_dir.path() / "written");

  ScopedEnv soffice("VARNOSTA_SOFFICE", script.string());
  ScopedEnv tmpdir("TMPDIR", temp.path().string());
  auto converted = convert_office_file("Letter.DOCX", zip_start, office_run_limits());
  ASSERT_FALSE(converted);
  // Status 10 means that no bit was set, and also that the script ran to its last line; a sandbox
  // that failed to start it wouldn't give this number. The name in upper case shows that .DOCX is
  // taken like .docx.
  EXPECT_EQ(converted.error(), "Letter.DOCX: LibreOffice couldn't convert it (exit status: 10)");
  EXPECT_FALSE(fs::exists(program_dir.path() / "written"));
  EXPECT_TRUE(fs::is_empty(temp.path())) << "the work folder is left behind";
}

TEST(OfficeSandbox, StoppedWithItsChildrenAtTheLimit) {
  TOLVANESK_REQUIRE(find_bwrap().has_value(), "bubblewrap (bwrap)");
  base_testing::TempDir program_dir;
  base_testing::TempDir temp;
  // The number serves both as the seconds to sleep and as the mark to find the processes by. It
  // lies between 900000 and 999998, more than ten days, so no sleep ends by itself; process 123456
  // gets 923457.
  const std::string marker = std::to_string(900000 + ::getpid() % 99999);
  // Two sleeps run in the background and the third keeps the script from ending. Stopping just the
  // script's own process would leave the others running.
  const fs::path script = write_script(
      program_dir.path(), "sleep " + marker + " &\nsleep " + marker + " &\nsleep " + marker + "\n");
  ScopedEnv soffice("VARNOSTA_SOFFICE", script.string());
  ScopedEnv tmpdir("TMPDIR", temp.path().string());
  OfficeRunLimits limits;
  limits.time_limit = std::chrono::seconds(2);
  const auto started = std::chrono::steady_clock::now();
  auto converted = convert_office_file("slow.odt", zip_start, limits);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error(), "slow.odt: LibreOffice took longer than 2 seconds and was stopped");
  // Far above the limit of 2 seconds to allow for a slow machine, yet far below the sleeps, so it
  // was the limit that ended the run.
  EXPECT_LT(took, std::chrono::seconds(20));
  // The sandbox's processes die with it; give the kernel a moment, longer
  // on a loaded machine.
  bool gone = false;
  // Looks up to 200 times, 50 ms apart, so it waits about ten seconds at worst and ends at the
  // first look that finds no process.
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !process_with_argument_exists(marker);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << "a child of the converter outlived it";
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

// A worker killed while LibreOffice ran leaves its work folder, a copy of
// the person's document in it; the next conversion takes it away. Folders
// of running processes, links and other names stay.
TEST(OfficeSandbox, WorkFoldersOfGoneProcessesAreRemoved) {
  TOLVANESK_REQUIRE(find_bwrap().has_value(), "bubblewrap (bwrap)");
  base_testing::TempDir program_dir;
  base_testing::TempDir temp;
  base_testing::TempDir elsewhere;
  // A child that ends at once yields a process id that was real and is now free. _exit keeps the
  // child from running the test program's own exit handlers.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  // Without the wait below the child would remain as a zombie, and its id would still count as an
  // existing process.
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  // The first number in the name is the id of the process that owns the folder; this one's owner
  // is gone, so it's the one folder that has to disappear.
  const std::string dead = "varnosta-office-" + std::to_string(gone) + "-3-17";
  const std::string mine = "varnosta-office-" + std::to_string(::getpid()) + "-99-1";
  // Process 1 is running but usually belongs to another user, so having no rights over a process
  // mustn't be taken for its being gone.
  const std::string init = "varnosta-office-1-0-0";
  for (const std::string& folder : {dead, mine, init, std::string("varnosta-office-x-0-0"), std::string("other")}) {
    fs::create_directory(temp.path() / folder);
    std::ofstream(temp.path() / folder / "document.docx") << "private";
  }
  std::ofstream(elsewhere.path() / "kept.txt") << "kept";
  // The link carries the id of the gone process, so its name alone would mark it for removal. Both
  // the link and the file behind it have to stay.
  fs::create_directory_symlink(elsewhere.path(), temp.path() / ("varnosta-office-" + std::to_string(gone) + "-4-0"));
  ScopedEnv soffice("VARNOSTA_SOFFICE", write_script(program_dir.path(), "exit 0\n").string());
  ScopedEnv tmpdir("TMPDIR", temp.path().string());
  // The script ends without making a PDF, so the call fails; what counts here is the clean-up done
  // along the way.
  ASSERT_FALSE(convert_office_file("a.docx", zip_start, office_run_limits()));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(temp.path())) left.push_back(e.path().filename().string());
  // A directory listing has no fixed order, so both lists are sorted before they're compared. The
  // list also proves that this run's own work folder is gone.
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {mine,  init, "other", "varnosta-office-" + std::to_string(gone) + "-4-0",
                                       "varnosta-office-x-0-0"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(fs::exists(elsewhere.path() / "kept.txt"));
}

TEST(OfficeConversion, RefusalsBeforeTheRun) {
  base_testing::TempDir dir;
  // Names a program that doesn't exist, while the empty search path below hides any installed
  // LibreOffice that PATH would lead to.
  ScopedEnv soffice("VARNOSTA_SOFFICE", (dir.path() / "missing").string());
  ScopedEnv path("PATH", "/nonexistent");
  // Without LibreOffice anywhere: the missing-program message (the fixed
  // install paths may still hold one on this machine).
  auto converted = convert_office_file("a.docx", zip_start, office_run_limits());
  // The call fails on every machine; just the wording depends on whether a program sits at one of
  // the fixed paths.
  ASSERT_FALSE(converted);
  if (!fs::exists("/usr/bin/soffice") && !fs::exists("/usr/bin/libreoffice")) {
    EXPECT_EQ(converted.error(),
              "a.docx: opening Word, Excel and PowerPoint files needs LibreOffice, which isn't "
              "installed (get it free from https://www.libreoffice.org)");
  }
  const fs::path script = write_script(dir.path(), "exit 0\n");
  ScopedEnv stand_in("VARNOSTA_SOFFICE", script.string());
  // The bytes are the same as before, so it's the ending of the name that gets this file refused.
  // That needs no sandbox, which is why the check stands before the requirement of bwrap.
  auto wrong = convert_office_file("a.pages", zip_start, office_run_limits());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "a.pages: this isn't a Word, Excel or PowerPoint file");
  TOLVANESK_REQUIRE(find_bwrap().has_value(), "bubblewrap (bwrap)");
  // The script reports success but writes nothing: exit status 0 alone doesn't count as a
  // conversion.
  auto nothing = convert_office_file("a.docx", zip_start, office_run_limits());
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(),
            "a.docx: LibreOffice didn't produce a PDF; the file may be damaged or password-protected");
}

// A one-paragraph DOCX made by the package writer.
std::vector<std::uint8_t> small_docx(const std::string& text) {
  using namespace varnosta::packages;
  OpcPackage package = new_opc_package();
  // The text goes into the XML as it is, so callers mustn't pass characters such as & or <.
  opc_add_typed_part(
      package, "word/document.xml",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                  "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                  "<w:body><w:p><w:r><w:t>") +
          text + "</w:t></w:r></w:p></w:body></w:document>");
  OpcRelationshipSet rels;
  // The relationships of the package itself, set under the empty part name, lead a reader to the
  // main part.
  opc_add_relationship(rels, "officeDocument", "word/document.xml");
  opc_set_part_relationships(package, "", rels.relationships);
  return opc_finish_package(std::move(package)).value();
}

// A one-sheet XLSX holding a number in A1, made by the package writer.
std::vector<std::uint8_t> small_xlsx(std::string_view number) {
  using namespace varnosta::packages;
  OpcPackage package = new_opc_package();
  constexpr std::string_view main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  // The sheet is tied to its part by r:id="rId1", which must equal the id that
  // opc_add_relationship gives the first entry of the set below.
  opc_add_typed_part(package, "xl/workbook.xml",
                     "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                     fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><workbook xmlns=\"{}\" "
                                 "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                 "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
                                 main));
  // The cell has no type attribute and so holds a number, not text. That lets the converter write
  // it with the locale's decimal sign.
  opc_add_typed_part(package, "xl/worksheets/sheet1.xml",
                     "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
                     fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><worksheet "
                                 "xmlns=\"{}\"><sheetData><row r=\"1\"><c r=\"A1\"><v>{}</v></c></row></sheetData>"
                                 "</worksheet>",
                                 main, number));
  OpcRelationshipSet sheets;
  // A target is relative to the folder of the part it belongs to: from xl/workbook.xml this means
  // xl/worksheets/sheet1.xml, while the package's own target further down starts at the root.
  opc_add_relationship(sheets, "worksheet", "worksheets/sheet1.xml");
  opc_set_part_relationships(package, "xl/workbook.xml", sheets.relationships);
  OpcRelationshipSet rels;
  opc_add_relationship(rels, "officeDocument", "xl/workbook.xml");
  opc_set_part_relationships(package, "", rels.relationships);
  return opc_finish_package(std::move(package)).value();
}

// Of the environment only the language, formats and time zone reach the
// converter.
TEST(OfficeSandbox, LocaleSettingsAloneReachTheConverter) {
  std::string entries[] = {"LANG=pt_BR.UTF-8", "HOME=/home/ana",   "LC_NUMERIC=de_DE.UTF-8", "LANGUAGE=pt_BR:pt",
                           "TZ=America/Sao_Paulo", "DISPLAY=:0", "LC_ALL=", "LANGX=1", "SECRET_TOKEN=abc", "TZ"};
  // Built like the system's environ: pointers into the strings above, ended by a null pointer. The
  // strings must stay alive and unchanged while the list is in use.
  std::vector<char*> environment;
  for (std::string& e : entries) environment.push_back(e.data());
  environment.push_back(nullptr);
  // The order is kept and an empty value such as LC_ALL= passes. LANGX merely begins like LANG,
  // and the TZ without an equals sign is no setting, so both are dropped.
  EXPECT_EQ(locale_settings(environment.data()),
            (std::vector<std::string>{"LANG=pt_BR.UTF-8", "LC_NUMERIC=de_DE.UTF-8", "LANGUAGE=pt_BR:pt",
                                      "TZ=America/Sao_Paulo", "LC_ALL="}));
}

// A spreadsheet's numbers come out in the person's locale, as their own
// LibreOffice writes them: with a decimal comma in Brazil.
TEST(OfficeConversion, SpreadsheetNumbersInThePersonsLocale) {
  TOLVANESK_REQUIRE(find_bwrap().has_value(), "bubblewrap (bwrap)");
  TOLVANESK_REQUIRE(find_soffice().has_value(), "LibreOffice (soffice)");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const auto xlsx = small_xlsx("1234.5");
  base_testing::TempDir dir;
  for (const auto& [lang, shown] : {std::pair{"pt_BR.UTF-8", "1234,5"}, std::pair{"en_US.UTF-8", "1234.5"}}) {
    SCOPED_TRACE(lang);
    ScopedEnv locale("LANG", lang);
    // LC_ALL overrides LANG and the single LC_ settings, so without this line a value from the
    // tester's own environment could decide the result.
    ScopedEnv all("LC_ALL", lang);
    auto converted = convert_office_file("contas.xlsx", xlsx, office_run_limits());
    ASSERT_TRUE(converted) << converted.error();
    const fs::path pdf = dir.path() / "contas.pdf";
    // The stream closes at the end of the statement, so the file is complete before pdftotext
    // opens it.
    std::ofstream(pdf, std::ios::binary)
        .write(reinterpret_cast<const char*>(converted->data()), static_cast<std::streamsize>(converted->size()));
    const auto text = base_testing::run_command("pdftotext " + base_testing::shell_quote(pdf.string()) + " -");
    EXPECT_NE(text.output.find(shown), std::string::npos) << text.output;
  }
}

TEST(OfficeConversion, DocxBecomesPdfInTheSandbox) {
  TOLVANESK_REQUIRE(find_bwrap().has_value(), "bubblewrap (bwrap)");
  TOLVANESK_REQUIRE(find_soffice().has_value(), "LibreOffice (soffice)");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const auto docx = small_docx("Sandboxed conversion works");
  auto converted = convert_office_file("note.docx", docx, office_run_limits());
  ASSERT_TRUE(converted) << converted.error();
  base_testing::TempDir dir;
  const fs::path pdf = dir.path() / "note.pdf";
  std::ofstream(pdf, std::ios::binary)
      .write(reinterpret_cast<const char*>(converted->data()), static_cast<std::streamsize>(converted->size()));
  const auto text = base_testing::run_command("pdftotext " + base_testing::shell_quote(pdf.string()) + " -");
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.output.find("Sandboxed conversion works"), std::string::npos) << text.output;
}

}  // namespace

namespace {

// Office files made by LibreOffice itself (30 s a run): ODT and RTF from a
// text file, XLSX from a CSV, PPTX from a PDF, each converted back to PDF in
// the sandbox and read with pdftotext.
TEST(OfficeConversion, HeavyFilesMadeByLibreOffice) {
  TOLVANESK_REQUIRE(find_bwrap().has_value(), "bubblewrap (bwrap)");
  TOLVANESK_REQUIRE(find_soffice().has_value(), "LibreOffice (soffice)");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  base_testing::TempDir dir;
  // A profile of its own keeps these runs apart from the user's settings and from a LibreOffice
  // that is already open.
  const fs::path profile = dir.path() / "profile";
  std::ofstream(dir.path() / "note.txt") << "Office round trip words\n";
  std::ofstream(dir.path() / "sheet.csv") << "Quantity,Sheet words\n3,round trip\n";
  struct Case {
    std::string source, target, filter, made;
  };
  const std::vector<Case> cases = {
      {"note.txt", "odt", "", "note.odt"},
      {"note.txt", "rtf", "", "note.rtf"},
      {"sheet.csv", "xlsx", "", "sheet.xlsx"},
  };
  const std::string soffice = *find_soffice();
  auto make = [&](const std::string& source, const std::string& target, const std::string& infilter) {
    // LibreOffice writes its result into the current folder, hence the cd. Source, target and
    // filter go into the command unquoted and must hold no spaces or shell characters.
    const std::string command = "cd " + base_testing::shell_quote(dir.path().string()) + " && " +
                                base_testing::shell_quote(soffice) + " -env:UserInstallation=" +
                                profile_file_url(profile.string()) + " --headless " + infilter +
                                " --convert-to " + target + " " + source + " >/dev/null 2>&1";
    return base_testing::run_command(command, 180).status;
  };
  for (const auto& c : cases) {
    ASSERT_EQ(make(c.source, c.target, ""), 0) << c.made;
    const auto bytes = base_testing::read_file_bytes(dir.path() / c.made);
    auto converted = convert_office_file(c.made, bytes, office_run_limits());
    ASSERT_TRUE(converted) << converted.error();
    // The whole name is kept before the new ending, so the first case leaves note.odt.pdf, which
    // the PPTX step below takes as its source.
    const fs::path pdf = dir.path() / (c.made + ".pdf");
    std::ofstream(pdf, std::ios::binary)
        .write(reinterpret_cast<const char*>(converted->data()), static_cast<std::streamsize>(converted->size()));
    const auto text = base_testing::run_command("pdftotext " + base_testing::shell_quote(pdf.string()) + " -");
    // For the CSV the words looked for are the heading of its second column.
    const std::string want = c.source == "sheet.csv" ? "Sheet words" : "Office round trip words";
    EXPECT_NE(text.output.find(want), std::string::npos) << c.made << ": " << text.output;
  }
  // PPTX from a PDF through Impress's PDF import.
  ASSERT_EQ(make("note.odt.pdf", "pptx", "--infilter=impress_pdf_import"), 0);
  // Just the last ending is replaced, so note.odt.pdf became note.odt.pptx.
  const auto pptx = base_testing::read_file_bytes(dir.path() / "note.odt.pptx");
  auto slides = convert_office_file("note.pptx", pptx, office_run_limits());
  ASSERT_TRUE(slides) << slides.error();
  const fs::path pdf = dir.path() / "slides.pdf";
  std::ofstream(pdf, std::ios::binary)
      .write(reinterpret_cast<const char*>(slides->data()), static_cast<std::streamsize>(slides->size()));
  const auto text = base_testing::run_command("pdftotext " + base_testing::shell_quote(pdf.string()) + " -");
  EXPECT_NE(text.output.find("Office round trip words"), std::string::npos) << text.output;
}

}  // namespace
