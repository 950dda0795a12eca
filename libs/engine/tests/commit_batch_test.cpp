/*
 * Checks which commit scope an edit is given and what each scope refreshes in an open document.
 * The first tests ask only for a scope, its flags or a worker count. The later ones open a small
 * built PDF, usually change its parsed form in d.document directly through the pdf layer, and then
 * call commit_batch with a scope. The action passed along is a default one, because the change is
 * already in place. The report, extraction pool, display copy and committed bytes are then
 * compared with what was there before.
 */
#include "engine/commit_batch.hpp"

#include "base/thread_name.hpp"
#include "engine/apply_batch.hpp"
#include "engine_fixtures.hpp"
#include "pdf/apply_security.hpp"
#include "pdf/text_string.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace pdf = varnosta::pdf;

// A batch takes the scope its steps share, and Full when they differ or when it has no steps.
// Nested batches are worked out first: e comes to PageContent through EnhanceScannedFile,
// FixHairlines is PageContent as well, so d is PageContent too.
TEST(CommitScope, ByKind) {
  struct Case {
    EditAction action;
    CommitScope scope;
  };
  // The scope of AddComment depends on its record and not on the kind of edit alone: a default
  // record stays in Comments, a file attachment needs Full.
  varnosta::annot::CommentRecord attachment;
  attachment.kind = varnosta::annot::CommentKind::FileAttachment;
  const Case cases[] = {
      {SetMetadata{}, CommitScope::Metadata},
      {AddMeasurement{}, CommitScope::Comments},
      {AddComment{}, CommitScope::Comments},
      {AddComment{attachment}, CommitScope::Full},
      {AddStamp{}, CommitScope::Comments},
      {SetNoteIcon{}, CommitScope::Comments},
      {PasteComments{}, CommitScope::Comments},
      {SetMeasurementScale{}, CommitScope::Full},
      {FillField{}, CommitScope::FormValues},
      {ClearForm{}, CommitScope::FormValues},
      {SetFieldImage{}, CommitScope::FormValues},
      {SetWidgetImage{}, CommitScope::FormValues},
      {RunJavaScript{}, CommitScope::FormValues},
      {AddLink{}, CommitScope::Links},
      {CreateWebLinks{}, CommitScope::Links},
      {RemoveAllLinks{}, CommitScope::Links},
      {FixHairlines{}, CommitScope::PageContent},
      {ConvertColours{}, CommitScope::PageContent},
      {RecognizeText{}, CommitScope::PageContent},
      {EnhanceScannedFile{}, CommitScope::PageContent},
      {PrepareGroupedText{}, CommitScope::PageContent},
      {LoadDocumentFont{}, CommitScope::Full},
      {SetHeaderFooter{}, CommitScope::PageContent},
      {PasteContent{}, CommitScope::PageContent},
      {ApplyRedactions{}, CommitScope::Full},
      {ProtectWithPassword{}, CommitScope::Full},
      {RemoveSecurity{}, CommitScope::Full},
      {RedrawComment{}, CommitScope::Comments},
      {RunBatch{"a", {FillField{}, ClearForm{}}}, CommitScope::FormValues},
      {RunBatch{"b", {FillField{}, AddLink{}}}, CommitScope::Full},
      {RunBatch{"c", {}}, CommitScope::Full},
      {RunBatch{"d", {RunBatch{"e", {EnhanceScannedFile{}}}, FixHairlines{}}}, CommitScope::PageContent},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(commit_scope(c.action), c.scope) << edit_kind_name(c.action.kind());
  }
}

TEST(CommitScope, ContentEditFlags) {
  EXPECT_TRUE(content_edit_scope_flags(AddText{}).added_items);
  EXPECT_TRUE(content_edit_scope_flags(EditImage{}).added_items);
  // This move and the next differ only in the pair {0, 2}, and that one pair is enough to raise
  // the flag for the whole move.
  EXPECT_FALSE(content_edit_scope_flags(MoveObjects{0, {{1, 0}}, {}}).added_items);
  EXPECT_TRUE(content_edit_scope_flags(MoveObjects{0, {{1, 0}, {0, 2}}, {}}).added_items);
  EXPECT_TRUE(content_edit_scope_flags(DeleteContent{0, {{0, 0}}}).added_items);
  EXPECT_TRUE(content_edit_scope_flags(SetWatermark{}).placed_marks);
  EXPECT_FALSE(content_edit_scope_flags(SetWatermark{}).added_items);
  // The flags of a batch are the union of its steps' flags: AddImage brings added_items and
  // RemovePlacedMarks brings placed_marks.
  const ContentEditFlags both = content_edit_scope_flags(RunBatch{"x", {AddImage{}, RemovePlacedMarks{}}});
  EXPECT_TRUE(both.added_items && both.placed_marks);
  const ContentEditFlags none = content_edit_scope_flags(EnhanceScannedFile{});
  EXPECT_FALSE(none.added_items || none.placed_marks);
}

// One thread of the parallelism is left out, and the result is kept between 1 and 7: 4 gives 3, 1
// still gives 1, and 16 would give 15 but stops at 7. A parallelism of 0, which the standard
// library reports when it can't tell, counts as 4 and gives 3.
TEST(CommitBatch, WorkerCounts) {
  EXPECT_EQ(worker_count_for_parallelism(1), 1u);
  EXPECT_EQ(worker_count_for_parallelism(2), 1u);
  EXPECT_EQ(worker_count_for_parallelism(4), 3u);
  EXPECT_EQ(worker_count_for_parallelism(8), 7u);
  EXPECT_EQ(worker_count_for_parallelism(16), 7u);
  EXPECT_EQ(worker_count_for_parallelism(0), 3u);
  varnosta::render::TextExtractor settings;
  EXPECT_FALSE(settings.system_fonts);
  // The clone doesn't copy this setting: system fonts are on in it even though the source has them
  // off.
  EXPECT_TRUE(clone_text_extractor(settings).system_fonts);
}

TEST(CommitBatch, FullCommitStartsNamedWorkers) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  SessionDocument& d = s.document();
  // A freshly opened document has an inline pool that starts nothing
  // before its first job.
  ASSERT_TRUE(d.extraction_pool);
  EXPECT_EQ(d.extraction_pool->worker_count(), 0u);
  EXPECT_FALSE(d.extraction_pool->has_inline_session());
  // An empty batch has the scope Full, so this takes the full path without editing anything.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RunBatch{"b", {}}));
  ASSERT_TRUE(d.extraction_pool);
  // The pool knows its size before it has any threads: the commit only sets the count, and the
  // threads wait for the first job.
  EXPECT_EQ(d.extraction_pool->worker_count(), worker_thread_count());
  EXPECT_EQ(d.extraction_pool->started_threads(), 0u);
  EXPECT_EQ(d.extraction_pool->bytes(), d.display_copy);
  EXPECT_TRUE(d.extraction_pool->settings().system_fonts);
  // A page job runs on a worker, which starts with it.
  const auto result = d.extraction_pool->run(varnosta::render::text_job(0));
  // GoogleTest evaluates the streamed message only when the expectation fails, so the error is
  // dereferenced only when there is one.
  EXPECT_FALSE(result.error) << *result.error;
  EXPECT_TRUE(result.text);
  // One job is enough to start all the workers, not just the one that takes it.
  EXPECT_EQ(d.extraction_pool->started_threads(), worker_thread_count());

  // The operating system holds at most 15 bytes of a thread's name, so the
  // workers are known to it by a short name that keeps their number.
  std::set<std::string> expected;
  for (std::size_t i = 0; i < d.extraction_pool->worker_count(); ++i) {
    expected.insert("vn-render-" + std::to_string(i));
  }
  std::set<std::string> seen;
  // A worker names itself when it starts; wait a little for the last ones.
  for (int attempt = 0; attempt < 500 && seen != expected; ++attempt) {
    // Each attempt reads the names afresh, so a thread that has ended doesn't stay in the set.
    // With 500 attempts 10 ms apart, the wait gives up after about five seconds.
    seen.clear();
    // Linux keeps one directory here for each thread of the process; its comm file holds the
    // thread's name followed by a newline, which has to go before the comparison.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::string name = read_file(task.path() / "comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      // The main thread and other threads are listed too, so only names with the workers' prefix
      // are kept.
      if (name.rfind("vn-render-", 0) == 0) seen.insert(name);
    }
    if (seen != expected) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(seen, expected);
}

// Changes the Info Title of the document's parsed form in place.
void set_title(SessionDocument& d, const std::string& title) {
  pdf::CosDictionary info;
  pdf::dict_set(info, "Title", pdf::CosObject(pdf::encode_text_string(title)));
  // The spaces around the value are there to show that the report trims it.
  pdf::dict_set(info, "Custom", pdf::CosObject(pdf::encode_text_string("  kept  ")));
  // Object 3 is replaced whole, so entries it held before are gone, an Author included. Callers
  // need a file whose Info dictionary is object 3.
  pdf::set_object(*d.document, 3, 0, pdf::CosObject::dictionary(std::move(info)));
}

TEST(CommitBatch, MetadataKeepsTheRenderSide) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  SessionDocument& d = s.document();
  // A full commit comes first, so that there is a started-up state for the metadata commit to
  // leave alone.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, RunBatch{"start pool", {}}));
  const varnosta::render::ExtractionPool* pool = d.extraction_pool.get();
  const auto display = d.display_copy;
  set_title(d, "  New title ");
  const CommitOutcome outcome = commit_batch(d, CommitScope::Metadata, SetMetadata{});
  ASSERT_EQ(outcome.kind, CommitOutcomeKind::Done);
  EXPECT_EQ(d.report.title, "New title");
  EXPECT_FALSE(d.report.author);
  // Title has a place of its own in the report, so only Custom is left among the other entries.
  ASSERT_EQ(d.report.other_info.size(), 1u);
  EXPECT_EQ(d.report.other_info[0].second, "kept");
  // The same pool object and the same display copy must still be there: a metadata commit writes
  // new bytes but rebuilds nothing used for drawing.
  EXPECT_EQ(d.extraction_pool.get(), pool);
  EXPECT_EQ(d.display_copy, display);
  EXPECT_NE(d.committed_bytes, d.source);
  EXPECT_EQ(d.committed_size, d.committed_bytes->size());
}

TEST(CommitBatch, SecurityChangeCommitsInFull) {
  OpenedSession s = open_bytes(shared(simple_document(2).build()));
  SessionDocument& d = s.document();
  pdf::EncryptionRequest request;
  request.seed.fill(7);
  // The length 5 counts the letters of the password without the terminating zero.
  request.owner_password = base::SecureBytes(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>("owner"), 5));
  pdf::apply_security(*d.document, request);
  // A metadata scope does not re-read the file; a change of security
  // falls back to the full path, which inspects the written file again.
  d.report.pages.resize(99);
  const CommitOutcome outcome = commit_batch(d, CommitScope::Metadata, SetMetadata{});
  ASSERT_EQ(outcome.kind, CommitOutcomeKind::Done);
  // The report was given 99 pages by hand, so the count can be 2 again only if the written file
  // was inspected.
  EXPECT_EQ(d.report.pages.size(), 2u);
  EXPECT_TRUE(d.report.encrypted);
}

TEST(CommitBatch, CommentsAndFormValues) {
  // The form names object 6 before it exists; the next add creates it, and the page, object 5, is
  // then set again with the widget in its Annots.
  PdfBuilder b = simple_document(1, "/AcroForm << /Fields [6 0 R] >>");
  b.add("<< /FT /Tx /T (Name) /V (old) /Type /Annot /Subtype /Widget /Rect [10 10 100 30] /P 5 0 R >>");
  b.set(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [6 0 R] >>");
  OpenedSession s = open_bytes(shared(b.build()));
  SessionDocument& d = s.document();
  ASSERT_EQ(d.form_fields->size(), 1u);
  // The report is filled by hand with two fields, of which the file has only Name. A form commit
  // must update that one by its name and leave Other as it is.
  d.report.fields.assign(2, {});
  d.report.fields[0].name = "Name";
  d.report.fields[0].value = "old";
  d.report.fields[1].name = "Other";
  d.report.fields[1].value = "kept";

  // A new value in the field.
  const pdf::SharedObject field = pdf::get_object(*d.document, 6, 0);
  // The object is shared, so a copy is changed and then put back under the same number.
  pdf::CosObject copy = *field;
  pdf::dict_set(*copy.as_dictionary(), "V", pdf::CosObject(pdf::encode_text_string("Ana")));
  ASSERT_TRUE(pdf::replace_object(*d.document, 6, 0, copy));
  ASSERT_EQ(commit_batch(d, CommitScope::FormValues, FillField{}).kind, CommitOutcomeKind::Done);
  EXPECT_EQ(d.report.fields[0].value, "Ana");
  EXPECT_EQ(d.report.fields[1].value, "kept");
  EXPECT_EQ(d.form_fields->front().values, (std::vector<std::string>{"Ana"}));
  EXPECT_TRUE(d.extraction_pool);

  // A new comment on the page.
  const int note = 7;
  pdf::CosDictionary annotation;
  pdf::dict_set(annotation, "Type", pdf::CosObject::name("Annot"));
  pdf::dict_set(annotation, "Subtype", pdf::CosObject::name("Text"));
  pdf::dict_set(annotation, "Rect", pdf::CosObject::array({pdf::CosObject::integer(1), pdf::CosObject::integer(2),
                                                           pdf::CosObject::integer(3), pdf::CosObject::integer(4)}));
  pdf::dict_set(annotation, "Contents", pdf::CosObject::string("hello"));
  // The note is a new object, one number past the widget's, so it is set and not replaced.
  pdf::set_object(*d.document, note, 0, pdf::CosObject::dictionary(std::move(annotation)));
  pdf::CosObject page = *pdf::get_object(*d.document, 5, 0);
  pdf::dict_set(*page.as_dictionary(), "Annots",
                pdf::CosObject::array({pdf::CosObject::reference(6, 0), pdf::CosObject::reference(note, 0)}));
  ASSERT_TRUE(pdf::replace_object(*d.document, 5, 0, page));
  ASSERT_EQ(commit_batch(d, CommitScope::Comments, AddComment{}).kind, CommitOutcomeKind::Done);
  // The page lists two annotations, but the widget belongs to the form and isn't reported as a
  // comment.
  ASSERT_EQ(d.report.annotations.size(), 1u);
  EXPECT_EQ(d.report.annotations[0].subtype, "Text");
  EXPECT_EQ(d.report.annotations[0].contents, "hello");
  EXPECT_EQ(d.report.annotations[0].id, (pdf::CosObjectId{7, 0}));
}

TEST(CommitBatch, LinksRebuildTheState) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  SessionDocument& d = s.document();
  d.added_items = std::vector<varnosta::edit::AddedItem>(1);
  // The list is empty but present, so the check after the commit tells a dropped list from one
  // that merely has no entries.
  d.comment_list = std::vector<varnosta::render::AnnotationInfo>();
  set_title(d, "Linked");
  ASSERT_EQ(commit_batch(d, CommitScope::Links, AddLink{}).kind, CommitOutcomeKind::Done);
  EXPECT_TRUE(d.added_items);  // kept by the links path
  EXPECT_FALSE(d.comment_list);
  EXPECT_EQ(d.report.title, "Linked");
  // The default batch has no steps; the full path drops the added items that the links path kept.
  ASSERT_EQ(commit_batch(d, CommitScope::Full, RunBatch{}).kind, CommitOutcomeKind::Done);
  EXPECT_FALSE(d.added_items);
}

TEST(CommitBatch, PageContentChecksThePageCount) {
  OpenedSession s = open_bytes(shared(simple_document(3).build()));
  SessionDocument& d = s.document();
  // The page tree now holds two of the three pages.
  pdf::CosObject tree = *pdf::get_object(*d.document, 2, 0);
  pdf::dict_set(*tree.as_dictionary(), "Kids",
                pdf::CosObject::array({pdf::CosObject::reference(5, 0), pdf::CosObject::reference(7, 0)}));
  // Count is lowered along with Kids, so the new tree is consistent in itself. Only the comparison
  // with the three pages known before the edit can refuse it.
  pdf::dict_set(*tree.as_dictionary(), "Count", pdf::CosObject::integer(2));
  ASSERT_TRUE(pdf::replace_object(*d.document, 2, 0, tree));
  const CommitOutcome outcome = commit_batch(d, CommitScope::PageContent, EnhanceScannedFile{});
  ASSERT_EQ(outcome.kind, CommitOutcomeKind::Failed);
  // The text is built in layers, from the failed reopening through the unreadable file to the page
  // count that caused it.
  EXPECT_EQ(outcome.error->text(),
            "the edited document could not be reopened: the file is not a readable PDF: the edit "
            "changed the page count from 3 to 2");
}

TEST(CommitBatch, DocumentWithoutParsedForm) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  SessionDocument& d = s.document();
  // Without a parsed form there is nothing to write: each scope reports Done and leaves the
  // committed bytes as they were.
  d.document.reset();
  const auto committed = d.committed_bytes;
  for (CommitScope scope : {CommitScope::Full, CommitScope::Metadata, CommitScope::Comments,
                            CommitScope::FormValues, CommitScope::Links, CommitScope::PageContent}) {
    EXPECT_EQ(commit_batch(d, scope, RunBatch{}).kind, CommitOutcomeKind::Done);
    EXPECT_EQ(d.committed_bytes, committed);
  }
}

}  // namespace
