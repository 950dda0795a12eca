// The display copy of a form whose AcroForm asks for appearances: it holds
// generated widget streams, the committed file does not, and the streams
// are built once per widget across commits.
#include "engine/apply_batch.hpp"
#include "engine/commit_batch.hpp"
#include "engine_fixtures.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/open_document.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace pdf = varnosta::pdf;
namespace forms = varnosta::forms;
using base_testing::run_command;
using base_testing::shell_quote;

// As a failed open gives an empty document, the comparisons that follow fail instead of stopping
// the test run.
pdf::CosDocument open_shared(const pdf::SharedBuffer& bytes) {
  auto document = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  return document ? std::move(*document) : pdf::CosDocument();
}

// Widget id → its AP entry as written (compared by value).
std::map<pdf::CosObjectId, pdf::CosObject> widget_appearances(const pdf::CosDocument& document) {
  // Widgets are reached through the form fields, so an annotation that belongs to no field isn't
  // in the map. A widget without an AP still gets an entry, holding a default object; two maps
  // therefore differ when a widget gains an AP, loses one or is missing.
  std::map<pdf::CosObjectId, pdf::CosObject> out;
  for (const forms::FormField& field : forms::read_form_fields(document).fields) {
    for (const forms::FieldWidget& widget : field.widgets) {
      // The object is held in a local because dict and ap point into it; the entry is copied into
      // the map before it goes out of scope.
      const pdf::SharedObject object = pdf::get_object(document, widget.id.number, widget.id.generation);
      const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
      const pdf::CosObject* ap = dict != nullptr ? dict->get("AP") : nullptr;
      out[widget.id] = ap != nullptr ? *ap : pdf::CosObject();
    }
  }
  return out;
}

// The stream closes when the function returns, so a program started afterwards sees the complete
// file.
void write_file(const std::filesystem::path& path, const pdf::ByteBuffer& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(DisplayCopy, RegeneratedFormAppearances) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const std::filesystem::path in = base_testing::corpus_dir() / "qpdf/qpdf/qtest/qpdf/need-appearances.pdf";
  const std::vector<std::uint8_t> source = base_testing::read_file_bytes(in);
  OpenedSession s = open_bytes(std::make_shared<const pdf::ByteBuffer>(source.begin(), source.end()), "need-appearances.pdf");
  SessionDocument& d = s.document();
  // A page rotation changes no field value, yet it is enough to cause a commit. Whatever
  // appearances the display copy gains come from the form's own request, not from an edit to a
  // field.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RunBatch{"turn", {RotatePages{{0}, 90}}}));
  ASSERT_TRUE(d.display_copy);
  ASSERT_TRUE(d.committed_bytes);
  EXPECT_NE(d.display_copy, d.committed_bytes);
  // Kept for the end of the test, where a second commit must leave this number unchanged.
  const std::uint64_t built = d.form_appearances.build_count;
  EXPECT_GT(built, 0u);

  // The committed file keeps the input's appearances, widget for widget.
  const pdf::CosDocument original = open_shared(std::make_shared<const pdf::ByteBuffer>(source.begin(), source.end()));
  const pdf::CosDocument committed = open_shared(d.committed_bytes);
  // Both files are parsed afresh from their bytes, so this judges what was written and not what
  // the session holds in memory.
  EXPECT_EQ(widget_appearances(committed), widget_appearances(original));
  const pdf::CosDocument display = open_shared(d.display_copy);
  EXPECT_NE(widget_appearances(display), widget_appearances(original));

  base_testing::TempDir dir("display-copy");
  const std::filesystem::path copy = dir.path() / "display.pdf";
  write_file(copy, *d.display_copy);
  const auto check = run_command("qpdf --check " + shell_quote(copy.string()), 120);
  EXPECT_EQ(check.status, 0) << check.output;
  const std::filesystem::path flat = dir.path() / "flat.pdf";
  // qpdf exits with 2 for errors and 3 for warnings alone, so a flattened file with warnings is
  // accepted here, while the check above demands a plain 0. Flattening moves the widget streams
  // into the page content, where pdftotext finds them as ordinary text.
  ASSERT_NE(run_command("qpdf --flatten-annotations=all " + shell_quote(copy.string()) + " " + shell_quote(flat.string()), 120).status, 2);
  const std::string text = run_command("pdftotext " + shell_quote(flat.string()) + " -", 120).output;
  EXPECT_NE(text.find("abc"), std::string::npos) << text;
  // mutool draws our streams once NeedAppearances is gone (pikepdf takes it
  // out), and shows the values.
  if (base_testing::have_program("mutool") &&
      run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0) {
    const std::filesystem::path plain = dir.path() / "plain.pdf";
    // The paths are passed as arguments to the script, so they need quoting for the shell only and
    // never become part of the Python source.
    const auto removed = run_command(
        "/usr/bin/python3 -c " +
            shell_quote("import pikepdf,sys; p=pikepdf.open(sys.argv[1]); f=p.Root.AcroForm; "
                        "f.__delitem__('/NeedAppearances') if '/NeedAppearances' in f else None; "
                        "p.save(sys.argv[2])") +
            " " + shell_quote(copy.string()) + " " + shell_quote(plain.string()),
        120);
    ASSERT_EQ(removed.status, 0) << removed.output;
    const std::string drawn = run_command("mutool draw -q -F txt -o - " + shell_quote(plain.string()), 120).output;
    EXPECT_NE(drawn.find("abc"), std::string::npos) << drawn;
  } else {
    TOLVANESK_REQUIRE_PROGRAM("mutool");
  }

  // A second commit of the same parsed document reuses every stream.
  const std::uint64_t reused = d.form_appearances.reuse_count;
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RunBatch{"turn back", {RotatePages{{0}, 270}}}));
  // An unchanged build count shows that no stream was generated again; the rise in reuses shows
  // that the kept ones were really asked for.
  EXPECT_EQ(d.form_appearances.build_count, built);
  EXPECT_GT(d.form_appearances.reuse_count, reused);
}

}  // namespace
