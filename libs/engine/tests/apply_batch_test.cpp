/*
 * Runs edits through the batch runner on small generated PDFs and checks both outcomes. An
 * accepted edit must leave committed bytes that other readers, such as qpdf and mutool, understand
 * in the same way; a refused or crashed one must leave the bytes, the history and the protection
 * as they were. Hooks can replace the random source, the runner or the commit, so that failures
 * which are hard to provoke can be made on demand.
 */
#include "engine/apply_batch.hpp"

#include "engine/history_label.hpp"
#include "engine/run_edit_batch.hpp"
#include "edit/group_selection.hpp"
#include "engine_fixtures.hpp"
#include "pdf/open_document.hpp"

#include <gtest/gtest.h>

#include <base_testing/require.hpp>

#include <fmt/format.h>

#include <stdexcept>

namespace {

using namespace engine_test;
using namespace varnosta::engine;

// A one-page document whose page draws an 1 by 1 grey image (object 6).
PdfBuilder document_with_image() {
  // Objects are numbered in the order they are added, and the tests name them by number, so this
  // order matters. The page is 4, its content 5 and the image 6. Object 7 is a form XObject, there
  // for the tests that need an XObject which is not an image.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  b.add("<< /Producer (Tests) >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
        "/Resources << /XObject << /Im0 6 0 R /Fm0 7 0 R >> >> >>");
  b.add(stream_body("", "q 100 0 0 100 0 0 cm /Im0 Do Q"));
  b.add(stream_body("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                    "/BitsPerComponent 8",
                    "\x80"));
  b.add(stream_body("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f"));
  return b;
}

// Two grey pixels of 8 bits take two bytes, which is why Length and the data agree. The width of 2
// differs from the 1 of the image in the document, so a test can tell that the replacement took
// place. The object number is a parameter so that a test can also aim at something that is no
// image.
ScanImageReplacement two_pixel_image(std::uint32_t object) {
  ScanImageReplacement r;
  r.object = {object, 0};
  varnosta::pdf::dict_set(r.dictionary, "Type", varnosta::pdf::CosObject::name("XObject"));
  varnosta::pdf::dict_set(r.dictionary, "Subtype", varnosta::pdf::CosObject::name("Image"));
  varnosta::pdf::dict_set(r.dictionary, "Width", varnosta::pdf::CosObject::integer(2));
  varnosta::pdf::dict_set(r.dictionary, "Height", varnosta::pdf::CosObject::integer(1));
  varnosta::pdf::dict_set(r.dictionary, "ColorSpace", varnosta::pdf::CosObject::name("DeviceGray"));
  varnosta::pdf::dict_set(r.dictionary, "BitsPerComponent", varnosta::pdf::CosObject::integer(8));
  varnosta::pdf::dict_set(r.dictionary, "Length", varnosta::pdf::CosObject::integer(2));
  r.data = varnosta::pdf::SharedBytes::from_bytes({0x10, 0xF0});
  return r;
}

// The file made by `qpdf --encrypt` with these arguments.
std::string qpdf_encrypted(const std::string& plain, const std::string& arguments) {
  // qpdf takes the user password, the owner password and the key length in that order, followed by
  // options. The finished file is returned as a string, so nothing depends on the directory after
  // this function ends.
  TempDir dir;
  write_file(dir.file("in.pdf"), plain);
  const ToolResult r = run_tool("qpdf --encrypt " + arguments + " -- " + dir.file("in.pdf").string() +
                                " " + dir.file("out.pdf").string());
  EXPECT_EQ(r.status, 0) << r.output;
  return read_file(dir.file("out.pdf"));
}

// An empty optional means that this password is not asked for, which is different from asking for
// an empty one. Level 3 is the strongest that the tests use.
ProtectWithPassword protection(std::optional<std::string> open, std::optional<std::string> owner,
                               std::uint8_t level = 3) {
  ProtectWithPassword p;
  p.open_password = std::move(open);
  p.permissions_password = std::move(owner);
  p.level = level;
  return p;
}

// Protects the same small document at each of the four levels and lets qpdf judge the result, with
// the user password, with the owner password and with none.
TEST(ApplyBatch, ProtectWithPasswordPassesQpdf) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  struct Case {
    std::uint8_t level;
    const char* revision;
  };
  // The levels map to revisions of the standard security handler: 3 to R 6, 2 to R 4, 1 to R 3 and
  // 0 to R 2.
  for (const Case c : {Case{3, "R = 6"}, Case{2, "R = 4"}, Case{1, "R = 3"}, Case{0, "R = 2"}}) {
    OpenedSession s = open_bytes(shared(simple_document(2).build()));
    ProtectWithPassword p = protection("user-pass", "owner-pass", c.level);
    p.permissions = {2, 2, false, true};  // print, fill fields, screen readers
    auto result = apply_batch_with_history(s.session, s.id, p);
    ASSERT_TRUE(result) << result.error().text();
    SessionDocument& d = s.document();
    ASSERT_EQ(d.history.size(), 1u);
    EXPECT_EQ(d.history.back().label.text, "Protect with password");
    // The history entry carries no user password, because the document had none before this step.
    // The new one is found on the document itself.
    EXPECT_FALSE(d.history.back().passwords.user);
    ASSERT_TRUE(d.password);
    // The password is held as a buffer of bytes, so it is turned into a string for the comparison.
    EXPECT_EQ(std::string(d.password->span().begin(), d.password->span().end()), "user-pass");
    EXPECT_EQ(d.report.pages.size(), 2u);  // read back with the new password
    EXPECT_TRUE(d.report.encrypted);

    TempDir dir;
    const auto file = dir.file("protected.pdf");
    write_file(file, d.committed_bytes);
    const ToolResult check = run_tool("qpdf --check --password=user-pass " + file.string());
    EXPECT_EQ(check.status, 0) << check.output;
    // The user password opened the file above; this call uses the owner password, so both are
    // shown to work on the same file.
    const ToolResult encryption = run_tool("qpdf --show-encryption --password=owner-pass " + file.string());
    EXPECT_NE(encryption.output.find(c.revision), std::string::npos) << encryption.output;
    EXPECT_NE(encryption.output.find("print high resolution: allowed"), std::string::npos)
        << encryption.output;
    if (c.level > 0) {  // revision 2 has no separate right to fill forms
      EXPECT_NE(encryption.output.find("modify forms: allowed"), std::string::npos)
          << encryption.output;
    }
    EXPECT_NE(encryption.output.find("extract for any purpose: not allowed"), std::string::npos)
        << encryption.output;
    EXPECT_NE(encryption.output.find("modify document assembly: not allowed"), std::string::npos);
    const ToolResult wrong = run_tool("qpdf --check " + file.string());
    // Without a password the file must not open. This shows that the user password is really
    // required and was not left empty.
    EXPECT_NE(wrong.status, 0);
  }
}

// With an open password alone the file still gets an owner password, but nobody is told it, and no
// right is withheld from the person who opens it.
TEST(ApplyBatch, ProtectWithoutPermissionsPasswordAllowsEverything) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, protection("only-open", std::nullopt)));
  SessionDocument& d = s.document();
  // The owner password defaults to the user password in the session.
  EXPECT_EQ(d.passwords.owner, d.passwords.user);
  TempDir dir;
  write_file(dir.file("p.pdf"), d.committed_bytes);
  const ToolResult encryption =
      run_tool("qpdf --show-encryption --password=only-open " + dir.file("p.pdf").string());
  // As a signed 32-bit number -4 has all bits set but the lowest two, which the PDF format
  // reserves as zero. All rights are therefore granted.
  EXPECT_NE(encryption.output.find("P = -4"), std::string::npos) << encryption.output;
  EXPECT_NE(encryption.output.find("modify other: allowed"), std::string::npos);
  // The random permissions password is not the open password.
  EXPECT_NE(encryption.output.find("User password = only-open"), std::string::npos)
      << encryption.output;
}

// Replaces the random source with a counting one to show how many draws a protection makes and
// what the second is used for, then goes back to the real source to show that two runs differ.
TEST(ApplyBatch, ProtectionDrawsFreshRandomnessForEachCall) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  // Each draw of the source gives a pattern of its own, so that the
  // permissions password made from the second draw is known here.
  int draws = 0;
  BatchHooks counted;
  counted.random_source = [&draws](std::span<std::uint8_t> out) -> std::expected<void, std::string> {
    ++draws;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // Byte i of draw n is 16n + i, so the first draw starts at 0x10 and the second runs from
      // 0x20 to 0x3f. No two draws can be mistaken for each other.
      out[i] = static_cast<std::uint8_t>(draws * 16 + i);
    }
    return {};
  };
  std::string second_draw_hex;
  // The 32 bytes of the second draw written as 64 hex digits, from 20 to 3f. This is the
  // permissions password expected when the user gives none.
  for (std::size_t i = 0; i < 32; ++i) second_draw_hex += fmt::format("{:02x}", (2 * 16 + i) & 0xFF);
  struct Case {
    std::optional<std::string> owner;
    int draws;
    std::string owner_password;
  };
  // With an owner password given, one draw is enough. Without one, a second draw supplies it, so
  // the count goes from 1 to 2.
  const Case cases[] = {{"chosen-owner", 1, "chosen-owner"}, {std::nullopt, 2, second_draw_hex}};
  for (const Case& c : cases) {
    // The hook holds a reference to this counter, so it starts again for each case; otherwise the
    // pattern of the second case would begin at draw 2.
    draws = 0;
    OpenedSession s = open_bytes(shared(simple_document(1).build()));
    auto result = apply_batch_with_hooks_for_testing(s.session, s.id, protection("open-pw", c.owner), counted);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(draws, c.draws);
    TempDir dir;
    write_file(dir.file("p.pdf"), s.document().committed_bytes);
    const ToolResult shown = run_tool("qpdf --show-encryption --password=" + c.owner_password + " " +
                                      dir.file("p.pdf").string());
    // qpdf prints this line when the password given is the owner password, so the expected
    // password is proved by use and not just by the count.
    EXPECT_NE(shown.output.find("Supplied password is owner password"), std::string::npos)
        << c.owner_password << "\n" << shown.output;
  }
  // From the operating system's source, two protections of the same file
  // with the same passwords and the same clock differ.
  std::string files[2];
  for (std::string& file : files) {
    OpenedSession s = open_bytes(shared(simple_document(1).build()));
    // A fixed clock takes the time away as a reason for the files to differ. What is left is the
    // randomness.
    s.session.clock = [] { return std::uint64_t{1700000000}; };
    ASSERT_TRUE(apply_batch_with_history(s.session, s.id, protection("open-pw", "owner-pw")));
    file = text_of(s.document().committed_bytes);
  }
  EXPECT_NE(files[0], files[1]);
}

// Three ways to fail before anything is written: no password at all, a random source that yields
// zeros and one that reports an error. All of them use the same session, which must be unchanged
// at the end.
TEST(ApplyBatch, ProtectionRefusals) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  const auto before = s.document().committed_bytes;
  auto none = apply_batch_with_history(s.session, s.id, protection(std::nullopt, std::nullopt));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, EngineErrorKind::Unavailable);
  EXPECT_EQ(none.error().text(), "enter a password to open the document, a permissions password, or both");

  BatchHooks zeros;
  zeros.random_source = [](std::span<std::uint8_t> out) -> std::expected<void, std::string> {
    // This source reports success, yet a block of zeros is refused in the same way as a source
    // that fails.
    std::fill(out.begin(), out.end(), 0);
    return {};
  };
  auto zero = apply_batch_with_hooks_for_testing(s.session, s.id, protection("a", "b"), zeros);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().text(), "no secure randomness available");
  BatchHooks failing;
  failing.random_source = [](std::span<std::uint8_t>) -> std::expected<void, std::string> {
    // The source's own words are added to the general message after a colon, so the reason for the
    // failure reaches the user.
    return std::unexpected(std::string("entropy pool closed"));
  };
  auto failed = apply_batch_with_hooks_for_testing(s.session, s.id, protection("a", "b"), failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "no secure randomness available: entropy pool closed");
  EXPECT_EQ(s.document().committed_bytes, before);
  EXPECT_TRUE(s.document().history.empty());
}

// Removing security is refused when there is none, works on a file that was encrypted when it was
// opened, and works again on protection added in the same session.
TEST(ApplyBatch, RemoveSecurity) {
  OpenedSession plain = open_bytes(shared(simple_document(1).build()));
  auto refused = apply_batch_with_history(plain.session, plain.id, RemoveSecurity{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EngineErrorKind::Unavailable);
  EXPECT_EQ(refused.error().text(), "the document isn't protected");
  EXPECT_TRUE(plain.document().history.empty());

  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  // An empty user password with a real owner password gives a file that is encrypted but opens
  // without asking for anything.
  OpenedSession s = open_bytes(shared(qpdf_encrypted(simple_document(2).build(), "'' owner 256")));
  EXPECT_TRUE(s.document().opened_encrypted);
  auto removed = apply_batch_with_history(s.session, s.id, RemoveSecurity{});
  ASSERT_TRUE(removed) << removed.error().text();
  TempDir dir;
  write_file(dir.file("open.pdf"), s.document().committed_bytes);
  const ToolResult shown = run_tool("qpdf --show-encryption " + dir.file("open.pdf").string());
  EXPECT_NE(shown.output.find("File is not encrypted"), std::string::npos) << shown.output;
  EXPECT_EQ(run_tool("qpdf --check " + dir.file("open.pdf").string()).status, 0);
  // Protecting it again in the same session, then taking that away.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, protection("x", "y")));
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RemoveSecurity{}));
  // Once the protection is gone the session must not keep the old open password, as the file can
  // now be read without one.
  EXPECT_FALSE(s.document().password);
  // Removing, protecting and removing again are three steps of history; opening the file is not
  // one.
  EXPECT_EQ(s.document().history.size(), 3u);
}

// Covers the two ways in which a password limits the user: a file that cannot be opened without
// it, and a file that opens freely but whose permissions hold the edits back.
TEST(ApplyBatch, PasswordNeededAndEmptyUserPassword) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const std::string plain = simple_document(1).build();
  EngineSession session = session_new();
  set_scripts_off(session, true);
  auto needs = open_for_editing(session, "locked.pdf", shared(qpdf_encrypted(plain, "user owner 256")));
  ASSERT_FALSE(needs);
  EXPECT_EQ(needs.error().kind, ::brenvik::OpenErrorKind::PasswordRequired);
  EXPECT_EQ(::brenvik::open_error_text(needs.error()), "the document is protected by a password");
  // A failed open does not use up a document number.
  EXPECT_EQ(session.document_counter, 0u);

  // An empty user password opens, and its permissions govern batches.
  OpenedSession s = open_bytes(
      shared(qpdf_encrypted(plain, "'' owner 256 --assemble=n --modify=none --annotate=n")));
  // Holds the part of the message that names the kind of change. It is compared with the error's
  // message field and not with the full text.
  struct Case {
    EditAction action;
    const char* words;
  };
  // One case for each group of rights that the file withholds. The single rotation is wrapped in a
  // batch, so this also shows that the check looks at the actions inside it.
  const Case cases[] = {
      {RunBatch{"b", {RotatePages{{0}, 90}}}, "page changes"},
      {EnhanceScannedFile{}, "changes to the document"},
      {AddComment{}, "comments"},
      {protection("a", "b"), "changing security"},
      {RemoveSecurity{}, "changing security"},
  };
  for (const Case& c : cases) {
    // The empty password opened the file as a user and not as its owner, so the permissions in the
    // file apply.
    auto result = apply_batch_with_history(s.session, s.id, c.action);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, EngineErrorKind::NotPermitted);
    EXPECT_EQ(result.error().message, c.words);
  }
  EXPECT_TRUE(s.document().history.empty());

  // Again an empty user password, but this time qpdf is given no restrictions. The rights are
  // complete, so changing the security is allowed without the owner password.
  OpenedSession open = open_bytes(shared(qpdf_encrypted(plain, "'' owner 256")));
  auto reprotected = apply_batch_with_history(open.session, open.id, protection("new", "newer"));
  ASSERT_TRUE(reprotected) << reprotected.error().text();
  TempDir dir;
  write_file(dir.file("re.pdf"), open.document().committed_bytes);
  // The file opens with the new password, so the old encryption has been replaced and not just
  // kept.
  EXPECT_EQ(run_tool("qpdf --check --password=new " + dir.file("re.pdf").string()).status, 0);
}

// Replaces a scanned image in place and checks that the session's fields and the saved file agree
// on it. A second request, with one good and one bad replacement, must then change nothing.
TEST(ApplyBatch, EnhanceScannedFile) {
  OpenedSession s = open_bytes(shared(document_with_image().build()));
  EnhanceScannedFile enhance;
  enhance.replacements.push_back(two_pixel_image(6));
  auto result = apply_batch_with_history(s.session, s.id, enhance);
  ASSERT_TRUE(result) << result.error().text();
  SessionDocument& d = s.document();
  ASSERT_EQ(d.history.size(), 1u);
  EXPECT_EQ(d.history.back().label.text, "Enhance scanned file");
  // Replacing an image is recorded as a change to page content, a narrower scope than the Full
  // that an empty batch gets.
  EXPECT_EQ(d.history.back().scope, CommitScope::PageContent);
  EXPECT_TRUE(d.pages_changed);
  EXPECT_TRUE(d.changed);
  EXPECT_EQ(d.change_counter, 1u);
  EXPECT_NE(d.committed_bytes, d.source);
  // The size is stored beside the bytes and has to follow them at each commit.
  EXPECT_EQ(d.committed_size, d.committed_bytes->size());
  // The committed bytes are opened afresh, so the check sees the file and not the objects that the
  // session holds in memory.
  auto reread = varnosta::pdf::open_document(d.committed_bytes, varnosta::pdf::SecurityCredentials::none());
  ASSERT_TRUE(reread);
  const auto image = varnosta::pdf::get_object(*reread, 6, 0);
  ASSERT_TRUE(image->as_stream());
  // The image had a width of 1. Finding 2 under the same object number shows that the object was
  // replaced and that the page's reference to it still holds.
  EXPECT_EQ(varnosta::pdf::dict_get_integer(image->as_stream()->dict, "Width"), 2);
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  {
    TempDir dir;
    write_file(dir.file("scan.pdf"), d.committed_bytes);
    EXPECT_EQ(run_tool("qpdf --check " + dir.file("scan.pdf").string()).status, 0);
  }

  EnhanceScannedFile wrong;
  // The first replacement is valid and comes before the bad one. If replacements were applied one
  // by one to the live document, the image would already be changed when object 7 is refused.
  wrong.replacements.push_back(two_pixel_image(6));
  wrong.replacements.push_back(two_pixel_image(7));  // a form XObject
  const auto committed = d.committed_bytes;
  auto refused = apply_batch_with_history(s.session, s.id, wrong);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EngineErrorKind::Refused);
  EXPECT_EQ(refused.error().text(), "object 7 is no longer an image; the scan was not changed");
  EXPECT_EQ(d.committed_bytes, committed);
  EXPECT_EQ(d.history.size(), 1u);
}

// A scan edit of a document protected in an earlier batch is read back on
// the render side with the document's open password.
TEST(ApplyBatch, EnhanceScannedFileAfterProtection) {
  // The protection is a batch of its own, so the scan edit starts from a session whose file is
  // already encrypted.
  OpenedSession s = open_bytes(shared(document_with_image().build()));
  auto protect = apply_batch_with_history(s.session, s.id, protection("open-pass", "owner-pass"));
  ASSERT_TRUE(protect) << protect.error().text();
  EnhanceScannedFile enhance;
  enhance.replacements.push_back(two_pixel_image(6));
  auto result = apply_batch_with_history(s.session, s.id, enhance);
  ASSERT_TRUE(result) << result.error().text();
  SessionDocument& d = s.document();
  ASSERT_EQ(d.history.size(), 2u);
  // The protection was already in place, so this edit still counts as a change to page content
  // alone.
  EXPECT_EQ(d.history.back().scope, CommitScope::PageContent);
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TempDir dir;
  write_file(dir.file("scan.pdf"), d.committed_bytes);
  // The open password set by the first batch still opens the file after the second one has written
  // it again.
  EXPECT_EQ(run_tool("qpdf --check --password=open-pass " + dir.file("scan.pdf").string()).status, 0);
}

// A batch without actions succeeds and is entered in the history, but no new file is written for
// it.
TEST(ApplyBatch, NothingChangedWritesNothing) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RunBatch{"empty", {}}));
  SessionDocument& d = s.document();
  EXPECT_EQ(d.committed_bytes, d.source);  // shared, not written
  ASSERT_EQ(d.history.size(), 1u);
  EXPECT_EQ(d.history.back().label.text, "empty");
  // With no action to narrow it, the scope is Full.
  EXPECT_EQ(d.history.back().scope, CommitScope::Full);
}

// Runs batches in which an earlier action is valid and a later one fails. The work of the earlier
// one must be lost with the rest, since actions run on a working copy that is adopted only when
// all have succeeded.
TEST(ApplyBatch, FailingSecondActionLeavesTheDocument) {
  OpenedSession s = open_bytes(shared(document_with_image().build()));
  SessionDocument& d = s.document();
  const auto committed = d.committed_bytes;
  // The size of the object table is compared afterwards, so an object that leaked from the working
  // copy into the live document would be noticed.
  const std::size_t table = d.document->objects().size();
  EnhanceScannedFile enhance;
  enhance.replacements.push_back(two_pixel_image(6));
  // The image replacement is fine, but 45 is not a multiple of 90. The kind and text of the error
  // come from the action that failed, not from the batch around it.
  auto result = apply_batch_with_history(s.session, s.id,
                                         RunBatch{"two", {enhance, RotatePages{{0}, 45}}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, EngineErrorKind::Organize);
  EXPECT_EQ(result.error().text(), "rotation must be a multiple of 90 degrees");
  EXPECT_EQ(d.committed_bytes, committed);
  EXPECT_EQ(d.document->objects().size(), table);
  EXPECT_TRUE(d.history.empty());
  EXPECT_EQ(d.change_counter, 0u);
  // The protection that ran first is dropped with the working copy too.
  auto second = apply_batch_with_history(
      s.session, s.id, RunBatch{"two", {protection("a", "b"), EnhanceScannedFile{{two_pixel_image(7)}}}});
  ASSERT_FALSE(second);
  // A selector of 0 here means that no write protection was set up: the protection lived in the
  // dropped copy alone.
  EXPECT_EQ(d.document->write_handler_selector(), 0);
  EXPECT_FALSE(d.password);
  // A form script event is refused before anything of the batch runs.
  auto script = apply_batch_with_history(s.session, s.id,
                                         RunBatch{"s", {enhance, enhance, RunFormScript{}}});
  ASSERT_FALSE(script);
  EXPECT_EQ(script.error().text(), "a form script event can't be part of a batch of edits");
}

// An exception thrown inside an edit becomes an ordinary refusal that names the edit. Running out
// of memory is the exception to this and passes through to the caller.
TEST(ApplyBatch, CrashInsideAnEdit) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  const auto committed = s.document().committed_bytes;
  BatchHooks throwing;
  throwing.runner = [](varnosta::pdf::CosDocument& working, const EditAction&,
                       BatchContext&) -> std::expected<void, EngineError> {
    // The working copy is marked before the throw. The check further down that the session's
    // document carries no such mark shows that the two are separate.
    working.require_full_rewrite();
    throw std::runtime_error("boom");
  };
  auto crashed =
      apply_batch_with_hooks_for_testing(s.session, s.id, RotatePages{{0}, 90}, throwing);
  ASSERT_FALSE(crashed);
  EXPECT_EQ(crashed.error().kind, EngineErrorKind::Refused);
  // The label follows the action: one page gives "Rotate page" here, and the two pages of the next
  // case give "Rotate pages".
  EXPECT_EQ(crashed.error().text(), "Rotate page failed unexpectedly (boom); the document was not changed");
  BatchHooks without_text;
  // An int is not derived from std::exception and has no text to report, which leads to the words
  // "unknown error".
  without_text.runner = [](varnosta::pdf::CosDocument&, const EditAction&,
                           BatchContext&) -> std::expected<void, EngineError> { throw 42; };
  auto unknown =
      apply_batch_with_hooks_for_testing(s.session, s.id, RotatePages{{0, 1}, 90}, without_text);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(),
            "Rotate pages failed unexpectedly (unknown error); the document was not changed");
  EXPECT_EQ(s.document().committed_bytes, committed);
  EXPECT_FALSE(s.document().document->full_rewrite_required());
  EXPECT_TRUE(s.document().history.empty());
  // Running out of memory is not caught.
  BatchHooks out_of_memory;
  // std::bad_alloc is itself a std::exception, so a handler for that type alone would turn it into
  // a refusal. It must be let through before that.
  out_of_memory.runner = [](varnosta::pdf::CosDocument&, const EditAction&,
                            BatchContext&) -> std::expected<void, EngineError> {
    throw std::bad_alloc();
  };
  EXPECT_THROW(apply_batch_with_hooks_for_testing(s.session, s.id, RotatePages{}, out_of_memory),
               std::bad_alloc);
}

// Here the edit itself succeeds and the commit fails, once with an error and once with a crash. By
// then the security has already been changed, so the runner has to put back the password, the
// write handler and the history.
TEST(ApplyBatch, FailedCommitRestoresThePreviousDocument) {
  OpenedSession s = open_bytes(shared(simple_document(2).build()));
  // Gives the session a password and a write handler of its own, so that there is something to
  // lose and to restore.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, protection("u1", "o1")));
  SessionDocument& d = s.document();
  const auto committed = d.committed_bytes;
  const std::size_t history = d.history.size();
  const auto handler = d.document->write_handler();

  // A commit that cannot write: the document's decode limit makes the
  // writer refuse it.
  d.document->set_decode_limit_for_testing(1024);
  // Removing the security would clear the password and the handler, so a rollback that forgot
  // either of them would fail the checks below.
  auto failed = apply_batch_with_history(s.session, s.id, RemoveSecurity{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, EngineErrorKind::WriteFailed);
  EXPECT_EQ(failed.error().text(),
            "the edited document could not be written: this document was opened read-only with a "
            "decode limit and cannot be saved");
  EXPECT_EQ(d.history.size(), history);
  EXPECT_EQ(d.document->write_handler(), handler);  // still protected
  ASSERT_TRUE(d.password);
  EXPECT_EQ(std::string(d.password->span().begin(), d.password->span().end()), "u1");
  ASSERT_TRUE(d.passwords.owner);
  // The limit is lifted again, so that the next failure comes from the hook and not from the
  // writer.
  d.document->set_decode_limit_for_testing(varnosta::pdf::max_decode_limit);

  // A commit that crashes is reported as a reopen failure with its text.
  BatchHooks crashing;
  // The hook stands in for the whole commit. Nothing is written, and the outcome is one that
  // reports a crash with a text.
  crashing.commit = [](SessionDocument&, CommitScope, const EditAction&) {
    return CommitOutcome::crashed("writer blew up");
  };
  auto crashed = apply_batch_with_hooks_for_testing(s.session, s.id, RemoveSecurity{}, crashing);
  ASSERT_FALSE(crashed);
  EXPECT_EQ(crashed.error().text(), "the edited document could not be reopened: writer blew up");
  EXPECT_EQ(d.history.size(), history);
  EXPECT_EQ(d.document->write_handler(), handler);
  EXPECT_EQ(std::string(d.password->span().begin(), d.password->span().end()), "u1");
  // Two failed commits later the session still holds a file of the same size as the one from
  // before them.
  EXPECT_EQ(d.committed_bytes->size(), committed->size());
}

// The history is a window on the latest steps, while the counter of changes goes on counting.
TEST(ApplyBatch, HistoryKeepsTheLastHundred) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  // Runs 101 batches, b0 to b100, one more than the history keeps. The oldest, b0, falls out and
  // b1 becomes the first entry.
  for (int i = 0; i <= 100; ++i) {
    ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RunBatch{"b" + std::to_string(i), {}}));
  }
  SessionDocument& d = s.document();
  ASSERT_EQ(d.history.size(), 100u);
  EXPECT_EQ(d.history.front().label.text, "b1");
  EXPECT_EQ(d.history.back().label.text, "b100");
  // All 101 batches are counted, including the one whose history entry is gone.
  EXPECT_EQ(d.change_counter, 101u);
}

// Goes through the edit kinds by number and sends a default action of each one that is not
// skipped. A kind must either give the answer written down here or say that its feature is not
// available in this build.
TEST(ApplyBatch, EveryKindNotBuiltSaysSo) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  SessionDocument& d = s.document();
  const auto committed = d.committed_bytes;
  // The loop runs up to the number of kinds, so a newly added kind turns up here by itself and has
  // to be skipped, given a case or reported as unavailable.
  for (std::size_t i = 0; i < edit_kind_count; ++i) {
    const EditKind kind = static_cast<EditKind>(i);
    // The page organisation kinds that run, the calculation order, the
    // form field edits and the PDF/A conversion have tests of their own.
    const bool attachment_or_claim = kind == EditKind::AttachFile || kind == EditKind::DeleteAttachment ||
                                     kind == EditKind::EditAttachmentDescription ||
                                     kind == EditKind::RemoveConformanceIdentification ||
                                     kind == EditKind::SetCalculationOrder ||
                                     kind == EditKind::SetDocumentJavaScript ||
                                     kind == EditKind::SetFieldScript || kind == EditKind::RunJavaScript ||
                                     kind == EditKind::SetAnnotationOrder || kind == EditKind::ConvertToPdfA;
    // A kind is skipped when it has no unavailable feature, is neither of the two bookmark kinds,
    // and is either among the numbers 0 to 56 or in the list above. A kind with an unavailable
    // feature is never skipped by this test, whatever its number.
    if (!unavailable_feature(kind) && kind != EditKind::BookmarksFromStructure &&
        (i <= 56 || attachment_or_claim) && kind != EditKind::BookmarksFromTextStyles) {
      continue;
    }
    // The tagging edits have their tests in tag_edits_test.cpp, the page
    // marks theirs in page_mark_edits_test.cpp, the links theirs in
    // comment_link_edits_test.cpp, the paragraph edit in
    // text_edits_test.cpp, the added items theirs in
    // added_item_edits_test.cpp, the line, image and deletion edits in
    // page_content_edits_test.cpp.
    if ((i >= static_cast<std::size_t>(EditKind::AddText) && i <= static_cast<std::size_t>(EditKind::PasteItem)) ||
        kind == EditKind::EditText || kind == EditKind::EditImage || kind == EditKind::DeleteContent ||
        kind == EditKind::AutoTagText || kind == EditKind::MoveTag || kind == EditKind::ChangeTagType ||
        kind == EditKind::SetAlternateText || kind == EditKind::SetTableProperties ||
        kind == EditKind::TagFormFields || kind == EditKind::MarkFigureDecorative ||
        kind == EditKind::MarkContentArtifact || kind == EditKind::AddPrinterMarks ||
        kind == EditKind::SetHeaderFooter || kind == EditKind::SetWatermark || kind == EditKind::SetBackground ||
        kind == EditKind::RemovePlacedMarks || kind == EditKind::EditParagraph ||
        (i >= static_cast<std::size_t>(EditKind::AddLink) &&
         i <= static_cast<std::size_t>(EditKind::CreateWebLinks))) {
      // Two of the groups above are ranges in the order of the enum, from AddText to PasteItem and
      // from AddLink to CreateWebLinks. A kind inserted inside one of them is skipped here without
      // being named.
      continue;
    }
    // Sanitising always changes the file (a new identifier at least): it
    // runs last, below.
    if (kind == EditKind::SanitizeDocument) continue;
    // The action has nothing filled in, so the messages below are the ones for missing input: no
    // pages, no password, no file.
    const EditAction action = default_action_of_kind(i);
    auto result = apply_batch_with_history(s.session, s.id, action);
    // The continue in these cases belongs to the loop around the switch, so a kind handled here
    // does not reach the check for an unavailable feature. The default case breaks and goes on to
    // it.
    switch (kind) {
      case EditKind::BookmarksFromStructure:
        // The simple document has no structure tree: no headings.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "this document has no tagged headings to make bookmarks from");
        continue;
      case EditKind::EnhanceScannedFile:
      case EditKind::RunBatch:
        // A scan edit without replacements and a batch without actions have nothing to do, which
        // counts as success.
        EXPECT_TRUE(result) << i;
        continue;

      case EditKind::Flatten:
      case EditKind::FlattenFillAndSign:
        // No page has an annotation: nothing to flatten.
        EXPECT_TRUE(result) << i;
        continue;
      case EditKind::ProtectWithPassword:
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(),
                  "enter a password to open the document, a permissions password, or both");
        continue;
      case EditKind::RemoveSecurity:
        ASSERT_FALSE(result);
        // The same refusal as for any plain document, since nothing so far has protected this one.
        EXPECT_EQ(result.error().text(), "the document isn't protected");
        continue;
      case EditKind::BookmarksFromTextStyles:
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "choose a text style for at least one bookmark level");
        continue;
      case EditKind::RunFormScript:
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "this is not a laid-out XFA form, or JavaScript is off");
        continue;
      case EditKind::ConvertToStaticForm:
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "this document is not an XFA form");
        continue;
      case EditKind::LoadDocumentFont:
        // No font file: the embedding checks refuse it.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "select a standalone TrueType/OpenType font (not a font collection)");
        continue;
      case EditKind::ApplyRedactions:
      case EditKind::RemoveRedactionMarks:
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "there are no redaction marks to apply");
        continue;
      case EditKind::ConvertColours:
        // No pages chosen: nothing converted, so refused.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "nothing on those pages needed converting");
        continue;
      case EditKind::ImportData:
        // An empty file is no form data.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "this file isn't XFDF, FDF, XML or text form data");
        continue;
      case EditKind::PrepareGroupedText:
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "this page has no supported grouped text to prepare");
        continue;
      case EditKind::MoveObjects:
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "select between 1 and 1000 objects to move");
        continue;
      case EditKind::FixHairlines:
        // No pages chosen: nothing fixed, so refused.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "no hairlines found on those pages");
        continue;
      case EditKind::PasteContent:
        // A copy of nothing names no document its objects come from.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "the copied objects' resources could not be copied");
        continue;
      case EditKind::PasteComments:
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "the file can't be read: the XML has no root element");
        continue;
      case EditKind::RedrawComment:
        // The page has no comment to draw again.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "there is no comment 1 on page 1");
        continue;
      case EditKind::RemoveHiddenInformation:
        // No category chosen: nothing to remove, so refused.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(),
                  "the chosen kinds of hidden information are not in this document; nothing was changed");
        continue;
      default:
        break;
    }
    // Reached by kinds that have no case above. They must be refused as Unavailable, so one that
    // starts to work fails here until it is given a case or skipped.
    ASSERT_FALSE(result) << i;
    EXPECT_EQ(result.error().kind, EngineErrorKind::Unavailable) << i;
    // The expected text is put together from the same label and feature name that the program
    // uses, so rewording either of them does not break the test.
    const std::string expected = history_action_label(action).text + ": " +
                                 std::string(unavailable_feature(kind).value()) +
                                 " is not available in this build";
    EXPECT_EQ(result.error().text(), expected) << i;
  }
  // Only the kinds that run left history entries (Flatten with nothing
  // chosen runs, and changes nothing).
  EXPECT_EQ(d.history.size(), 3u);
  // Even the kinds that succeeded had nothing to change, so the file is still the one from the
  // start.
  EXPECT_EQ(d.committed_bytes, committed);
  // These actions carry some input, so they get past the check for an empty request and are
  // refused for what they ask. The messages are specific to the file, the field name or the
  // document.
  const std::pair<EditAction, const char*> examples[] = {
      {Add3dModel{}, "not a 3D model: the file must be U3D (ECMA-363) or PRC (ISO 14739-1)"},
      {ChangeFieldProperties{"Name", {}}, "there is no field named Name"},
      {FillField{"Name", varnosta::forms::TextValue{"Ana"}}, "the document has no form fields"},
  };
  for (const auto& [action, text] : examples) {
    auto result = apply_batch_with_history(s.session, s.id, action);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), text);
  }
  // Sanitising runs even on a document with nothing hidden: the file is
  // written again under a new identifier, and it is one step of history.
  auto sanitised = apply_batch_with_history(s.session, s.id, SanitizeDocument{});
  ASSERT_TRUE(sanitised) << sanitised.error().text();
  EXPECT_EQ(d.history.size(), 4u);
  // The contents are compared here and not just the buffers, so the bytes themselves must differ.
  EXPECT_NE(*d.committed_bytes, *committed);
}

// Removing a redaction mark also has to remove what hangs on it: its popup on the same page and a
// reply on another page. An unrelated note must stay.
TEST(ApplyBatch, RemoveRedactionMarksTakesTheirPopupsAndReplies) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  PdfBuilder b;
  // In order of adding, page 3 lists the mark 4 and its popup 5, while page 7 lists the reply 6
  // and the independent note 8. The reply points to the mark through IRT, so it is found only by
  // looking beyond the mark's own page.
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R] >>");
  b.add("<< /Type /Annot /Subtype /Redact /QuadPoints [10 20 60 20 10 5 60 5] /Popup 5 0 R "
        "/OverlayText (Ann Smith) >>");
  b.add("<< /Type /Annot /Subtype /Popup /Parent 4 0 R /Rect [0 0 10 10] >>");
  b.add("<< /Type /Annot /Subtype /Text /IRT 4 0 R /Rect [0 0 10 10] /Contents (reply on page 2) >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [6 0 R 8 0 R] >>");
  b.add("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Contents (kept) >>");
  OpenedSession s = open_bytes(shared(b.build()));
  auto result = apply_batch_with_history(s.session, s.id, RemoveRedactionMarks{});
  ASSERT_TRUE(result) << result.error().text();
  TempDir dir;
  write_file(dir.file("out.pdf"), s.document().committed_bytes);
  EXPECT_EQ(run_tool("qpdf --check " + dir.file("out.pdf").string()).status, 0);
  // What the pages still list, as pikepdf reads the committed file.
  const ToolResult listed = run_tool(
      "/usr/bin/python3 -c \"import pikepdf,sys; pdf = pikepdf.open(sys.argv[1]); "
      "print([[str(a.get('/Contents', a.Subtype)) for a in p.obj.get('/Annots', [])] for p in pdf.pages])\" " +
      dir.file("out.pdf").string());
  ASSERT_EQ(listed.status, 0) << listed.output;
  // The first page has nothing left and the second just the note. An annotation without contents
  // would be printed by its subtype, so a mark left behind would show up as /Redact.
  EXPECT_EQ(listed.output, "[[], ['kept']]\n");
}

// Moves a line of text by a known distance and finds it again in the saved file. A selection that
// names nothing is refused first, in the same session.
TEST(ApplyBatch, MoveObjectsMovesTheSelectionOrNothing) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>");
  const std::string content = "BT /F1 12 Tf 20 100 Td (Moved) Tj ET";
  // The length is taken from the content, so the text can be edited without counting bytes.
  b.add(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const auto original = shared(b.build());
  auto before = varnosta::pdf::open_document(original, varnosta::pdf::SecurityCredentials::none());
  ASSERT_TRUE(before);
  // The listing from before the move gives the box to compare with, and confirms that the page has
  // a single object to select.
  auto listed = varnosta::edit::select_objects_together(*before, 0);
  ASSERT_TRUE(listed && listed->size() == 1u);
  OpenedSession s = open_bytes(original);
  // A kind the listing never gives names nothing.
  auto stale = apply_batch_with_history(s.session, s.id, MoveObjects{0, {{5, 0}}, {5, 0}});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().text(), "a selected object no longer exists; select the objects again");
  // The key is one that the listing gives for the text. The offset is 0 across and 5 up.
  auto moved = apply_batch_with_history(s.session, s.id, MoveObjects{0, {{1, 0}}, {0, 5}});
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_EQ(s.document().history.size(), 1u);
  EXPECT_EQ(s.document().history.back().label.text, "Move object");
  // The result is read from the committed bytes, so the move is checked in the file itself.
  auto document = varnosta::pdf::open_document(s.document().committed_bytes, varnosta::pdf::SecurityCredentials::none());
  ASSERT_TRUE(document);
  auto objects = varnosta::edit::select_objects_together(*document, 0);
  ASSERT_TRUE(objects) << objects.error().text();
  ASSERT_EQ(objects->size(), 1u);
  EXPECT_EQ((*objects)[0].text, "Moved");
  // The lower edge must be 5 higher than before and the left edge, checked next, unchanged. The
  // tolerance covers the rounding of decimals.
  EXPECT_NEAR((*objects)[0].box[1], (*listed)[0].box[1] + 5, 1e-6);
  EXPECT_NEAR((*objects)[0].box[0], (*listed)[0].box[0], 1e-6);
}

// The requests use a limit of 0.5 points and a new width of 1. A stroke of 2 is left alone and the
// request refused, a stroke of 0.1 is widened, and a page that cannot be read gets a message of
// its own.
TEST(ApplyBatch, FixHairlinesWidensThinStrokesOrRefuses) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  const auto document_with = [](const std::string& content) {
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    b.add(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    return shared(b.build());
  };
  // A stroke of 2 points is well above the limit of 0.5, so there is nothing to fix on this page.
  OpenedSession wide = open_bytes(document_with("2 w 10 10 m 150 10 l S"));
  const auto before = wide.document().committed_bytes;
  // The three refusals are for nothing found, for a page index of 1 in a document of one page,
  // reported as page 2, and for a new width of 0, which lies outside the range above 0 and up to
  // 10.
  const std::pair<FixHairlines, const char*> refusals[] = {
      {FixHairlines{{0}, {0.5, 1, false, false}}, "no hairlines found on those pages"},
      {FixHairlines{{0, 1}, {0.5, 1, false, false}}, "page 2 does not exist"},
      {FixHairlines{{0}, {0.5, 0, false, false}}, "the hairline widths must be numbers of points, above 0 and at most 10"},
  };
  for (const auto& [action, text] : refusals) {
    auto refused = apply_batch_with_history(wide.session, wide.id, action);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), text);
  }
  EXPECT_EQ(wide.document().committed_bytes, before);
  EXPECT_TRUE(wide.document().history.empty());

  // A page drawn from a Flate stream that fails past its start was not
  // looked at: no "no hairlines found".
  {
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end.
    const std::string broken("x\x9c+T0PH/\xffJ\x00\x07\x00", 12);
    b.add(fmt::format("<< /Length {} /Filter /FlateDecode >>\nstream\n{}\nendstream", broken.size(), broken));
    OpenedSession unread = open_bytes(shared(b.build()));
    auto refused = apply_batch_with_history(unread.session, unread.id, FixHairlines{{0}, {0.5, 1, false, false}});
    ASSERT_FALSE(refused);
    // Saying that no hairlines were found would claim something about a page that was never read,
    // so the message gives the number of unreadable pages.
    EXPECT_EQ(refused.error().text(), "no hairline was fixed: the content of 1 of those pages could not be read");
    EXPECT_TRUE(unread.document().history.empty());
  }

  // The same line drawn 0.1 wide, which is below the limit of 0.5.
  OpenedSession thin = open_bytes(document_with("0.1 w 10 10 m 150 10 l S"));
  auto fixed = apply_batch_with_history(thin.session, thin.id, FixHairlines{{0}, {0.5, 1, false, false}});
  ASSERT_TRUE(fixed) << fixed.error().text();
  ASSERT_EQ(thin.document().history.size(), 1u);
  EXPECT_EQ(thin.document().history.back().label.text, "Fix hairlines");
  TempDir dir;
  write_file(dir.file("out.pdf"), thin.document().committed_bytes);
  const ToolResult trace = run_tool("mutool trace " + dir.file("out.pdf").string());
  ASSERT_EQ(trace.status, 0) << trace.output;
  // mutool reports the width that it would draw with, so this checks the effect on the page and
  // not the way the content was rewritten.
  EXPECT_NE(trace.output.find("linewidth=\"1\""), std::string::npos) << trace.output;
}

// Two requests that contradict themselves and are refused whatever the document contains.
TEST(ApplyBatch, RunnerRulesBeforeTheServices) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  varnosta::edit::TextStyle a{"Helvetica", 12, true, false};
  varnosta::edit::TextStyle b{"Helvetica", 14, true, false};
  // The styles a and b differ in size alone, which is enough to make them different. The repeated
  // a stands at positions 0 and 2, reported as levels 1 and 3.
  auto same = apply_batch_with_history(s.session, s.id, BookmarksFromTextStyles{{a, b, a}});
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().text(),
            "bookmark levels 1 and 3 have the same text style: choose a different one for each level");
  PasteItem paste;
  // The item says that it is an image, but no picture comes with it.
  paste.item.content = varnosta::edit::AddedImage{};
  auto picture = apply_batch_with_history(s.session, s.id, paste);
  ASSERT_FALSE(picture);
  EXPECT_EQ(picture.error().kind, EngineErrorKind::Edit);
  EXPECT_EQ(picture.error().text(), "a pasted image needs its picture");
}

// A signed file may be edited as long as the change can be appended. Protection needs the whole
// file to be written again, which would break the signatures, so it is refused.
TEST(ApplyBatch, SignedDocumentIsNotRewritten) {
  const std::string path =
      std::string(TOLVANESK_SHARED_DIR) + "/corpus/qpdf/qpdf/qtest/qpdf/digitally-signed.pdf";
  TOLVANESK_REQUIRE(std::filesystem::exists(path), "the corpus file " << path);
  OpenedSession s = open_bytes(shared(read_file(path)), "signed.pdf");
  SessionDocument& d = s.document();
  EXPECT_TRUE(d.signed_file);
  // The file is known to be signed although no signature report exists yet, so the refusal below
  // does not wait for a validation.
  EXPECT_TRUE(d.signatures->empty());  // nothing validated at opening
  const auto committed = d.committed_bytes;
  auto refused = apply_batch_with_history(s.session, s.id, protection("a", "b"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EngineErrorKind::SignedDocument);
  // The message starts with the label of the action, so the user sees which edit was held back.
  EXPECT_EQ(refused.error().text(),
            "Protect with password isn't possible in a signed document: it would rewrite the file "
            "and invalidate the signatures");
  EXPECT_EQ(d.committed_bytes, committed);
  // An edit that an update can carry is still possible.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, EnhanceScannedFile{}));
}

// Builds both sides of the question by hand: a field whose value has real contents makes the file
// a signed one, while a field with a placeholder does not.
TEST(ApplyBatch, SignatureFieldMadeInTheTest) {
  // A signature field whose value holds contents, as a signing tool leaves
  // it (the contents are made up; no validation is needed to tell it is
  // signed).
  PdfBuilder b = simple_document(1, "/AcroForm << /Fields [6 0 R] /SigFlags 3 >>");
  // The document from simple_document ends at object 5, its page, so the field added here becomes
  // 6, as the form's Fields entry expects, and its value 7.
  b.add("<< /FT /Sig /T (Signature1) /V 7 0 R /Type /Annot /Subtype /Widget /Rect [0 0 0 0] "
        "/P 5 0 R >>");
  b.add("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
        "/ByteRange [0 10 20 30] /Contents <3082010a0282010100ab> >>");
  OpenedSession s = open_bytes(shared(b.build()));
  EXPECT_TRUE(s.document().signed_file);
  auto refused = apply_batch_with_history(s.session, s.id, protection("a", "b"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EngineErrorKind::SignedDocument);

  // An empty signature field (a placeholder of zeros) is not a signature.
  PdfBuilder unsigned_form = simple_document(1, "/AcroForm << /Fields [6 0 R] >>");
  unsigned_form.add("<< /FT /Sig /T (Signature1) /V 7 0 R >>");
  unsigned_form.add("<< /Type /Sig /Contents <0000000000> >>");
  OpenedSession u = open_bytes(shared(unsigned_form.build()));
  // The field has a value, but its contents are zeros, so it does not count as signed and the
  // protection after this goes through.
  EXPECT_FALSE(u.document().signed_file);
  EXPECT_TRUE(apply_batch_with_history(u.session, u.id, protection("a", "b")));
}

// The second protection is the point of this test: the first commit adds a report for the field,
// and that report alone must not make the document count as signed.
TEST(ApplyBatch, AnUnsignedSignatureFieldIsNoSignature) {
  // After a commit the reports list the empty field; its report is not a
  // signature, so a rewrite stays possible.
  PdfBuilder b = simple_document(1, "/AcroForm << /Fields [6 0 R] >>");
  b.add("<< /FT /Sig /T (Signature1) /Type /Annot /Subtype /Widget /Rect [0 0 50 50] /P 5 0 R >>");
  OpenedSession s = open_bytes(shared(b.build()));
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, protection("a", "b")));
  // The list was filled by the commit: it has one entry for the one field, and that entry says it
  // is not signed.
  ASSERT_EQ(s.document().signatures->size(), 1u);
  EXPECT_FALSE(s.document().signatures->front().is_signed);
  EXPECT_TRUE(apply_batch_with_history(s.session, s.id, protection("c", "d")));
}

// A document may be open for viewing without a form that can be edited. Any edit is then refused
// with the reason stored when it was read.
TEST(ApplyBatch, DocumentThatCannotBeEdited) {
  // The object layer repairs nearly every file the inspection can read, so
  // the document without a parsed form is made directly.
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  SessionDocument& d = s.document();
  // Dropping the parsed document and setting the reason gives the state of a file that could not
  // be parsed. The stored reason appears after the colon in the message below.
  d.document.reset();
  d.parse_failure = "the document structure could not be read for editing";
  auto refused = apply_batch_with_history(s.session, s.id, EnhanceScannedFile{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EngineErrorKind::NotEditable);
  EXPECT_EQ(refused.error().text(),
            "this document can't be edited: the document structure could not be read for editing");
}

// Zero seconds is a time like any other and must not be taken for a missing clock.
TEST(ApplyBatch, ClockZeroGivesTheEpoch) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  s.session.clock = [] { return std::uint64_t{0}; };
  std::optional<std::string> date;
  std::optional<LocalDate> today;
  BatchHooks capture;
  // The hook replaces the edit itself and copies out what the runner put into the context, so the
  // date can be checked without writing an annotation.
  capture.runner = [&](varnosta::pdf::CosDocument&, const EditAction&,
                       BatchContext& context) -> std::expected<void, EngineError> {
    date = context.modification_date;
    today = context.today;
    return {};
  };
  // The batch has no actions, yet the hook is still called with a context that is filled in.
  ASSERT_TRUE(apply_batch_with_hooks_for_testing(s.session, s.id, RunBatch{}, capture));
  // Zero seconds is midnight on 1 January 1970, and the Z marks the time as UTC.
  EXPECT_EQ(date, "D:19700101000000Z");
  EXPECT_EQ(today, (LocalDate{1970, 1, 1}));
}

}  // namespace
