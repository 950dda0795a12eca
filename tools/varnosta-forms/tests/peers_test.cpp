// The fields as read, judged beside qpdf's JSON and pdftk's field dump.
#include "forms/read_form_fields.hpp"
#include "forms_commands.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace forms = varnosta::forms;
using base_testing::run_command;
using base_testing::shell_quote;

// Reads the whole file into memory and opens it with no credentials, so a document that can't be
// opened without a password comes back as nullopt. The bytes go in through a shared_ptr to const,
// and the opened document is moved out to the caller.
std::optional<pdf::CosDocument> open_path(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(path);
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(bytes), pdf::SecurityCredentials::none());
  if (!document) return std::nullopt;
  return std::move(*document);
}

// Gives the field type name that qpdf prints for one of our kinds. Combo and list boxes share /Ch,
// and the kinds not named here, check boxes and radio buttons among them, fall to /Btn. A new kind
// that is no button needs its own case, or the comparison will call it one.
const char* qpdf_type(forms::FieldKind kind) {
  switch (kind) {
    case forms::FieldKind::Text: return "/Tx";
    case forms::FieldKind::ComboBox:
    case forms::FieldKind::ListBox: return "/Ch";
    case forms::FieldKind::Signature: return "/Sig";
    default: return "/Btn";
  }
}

// The same mapping as qpdf_type in pdftk's words, with the same fallback to buttons. The two
// switches must be kept in step.
const char* pdftk_type(forms::FieldKind kind) {
  switch (kind) {
    case forms::FieldKind::Text: return "Text";
    case forms::FieldKind::ComboBox:
    case forms::FieldKind::ListBox: return "Choice";
    case forms::FieldKind::Signature: return "Signature";
    default: return "Button";
  }
}

// Writes an object id the way qpdf writes references, so number 12 with generation 0 gives "12 0
// R". qpdf_differences joins the two widget lists on this text, so its form has to match qpdf's
// exactly.
std::string id_text(pdf::CosObjectId id) { return fmt::format("{} {} R", id.number, id.generation); }

// The widget entries of qpdf's acroform listing; none when qpdf fails.
std::optional<nlohmann::json> qpdf_fields(const std::filesystem::path& path) {
  // The exit status is not looked at: qpdf also exits nonzero after mere warnings, with JSON that
  // is still usable. Whether the output parses decides instead. Error output is discarded so that
  // warnings can't mix with the JSON.
  const auto result = run_command("qpdf --json --json-key=acroform " + shell_quote(path.string()), 120,
                                  base_testing::ErrorOutput::discarded);
  // The false turns exceptions off, so output that is no JSON gives a discarded value, which the
  // next line tests, instead of a throw that would end the test.
  const nlohmann::json doc = nlohmann::json::parse(result.output, nullptr, false);
  if (doc.is_discarded() || !doc.contains("acroform")) return std::nullopt;
  return doc["acroform"]["fields"];
}

// Differences from qpdf: every widget qpdf lists is a widget of ours under
// the same name, page, type and flags.
std::vector<std::string> qpdf_differences(const forms::FormFields& ours, const nlohmann::json& theirs) {
  // Our widgets by id text. The map holds pointers into ours, so ours must stay unchanged while it
  // is in use. If two fields hold the same widget, emplace keeps the first.
  std::map<std::string, std::pair<const forms::FormField*, const forms::FieldWidget*>> widgets;
  for (const forms::FormField& field : ours.fields) {
    for (const forms::FieldWidget& w : field.widgets) widgets.emplace(id_text(w.id), std::pair{&field, &w});
  }
  // A widget that several pages list is listed by qpdf once per page; ours
  // is on the first of them.
  std::map<std::string, std::int64_t> first_page;
  // The first pass only settles pages. It has to finish before the comparison, because a later
  // entry can name an earlier page for a widget already met.
  for (const nlohmann::json& entry : theirs) {
    const std::string object = entry["annotation"]["object"].get<std::string>();
    // qpdf counts pages from 1 and ours count from 0. A 0 from qpdf becomes -1, which is handled
    // below as no page.
    const std::int64_t page = entry["pageposfrom1"].get<std::int64_t>() - 1;
    const auto [at, added] = first_page.emplace(object, page);
    // Keeps the smallest real page. Entries with pageposfrom1 of 3 and then 2 store 2 and then 1.
    // A stored -1 gives way to whatever real page comes later, and a -1 that comes later does not
    // replace a real page.
    if (!added && page >= 0 && (at->second < 0 || page < at->second)) at->second = page;
  }
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const nlohmann::json& entry : theirs) {
    const std::string object = entry["annotation"]["object"].get<std::string>();
    // A widget without a field type of the four is no field here.
    const std::string type = entry["fieldtype"].is_string() ? entry["fieldtype"].get<std::string>() : "";
    if (type != "/Tx" && type != "/Btn" && type != "/Ch" && type != "/Sig") continue;
    // The further entries of a widget on several pages are passed over, so one difference is
    // reported once. Their pages were already taken in by the first pass.
    if (!seen.insert(object).second) continue;
    // The check runs one way: a widget of ours that qpdf doesn't list is not reported here.
    // pdftk_differences, by contrast, reports fields left over on either side.
    const auto found = widgets.find(object);
    if (found == widgets.end()) {
      out.push_back("qpdf's widget " + object + " is not ours");
      continue;
    }
    const auto& [field, widget] = found->second;
    const std::string name = entry["fullname"].get<std::string>();
    if (field->full_name != name) out.push_back(fmt::format("{}: name {} beside qpdf's {}", object, field->full_name, name));
    // The entry exists for sure, since the first pass went over the same list, so operator[] can't
    // add a page 0 of its own.
    const std::int64_t page = first_page[object];
    const std::int64_t our_page = widget->page ? static_cast<std::int64_t>(*widget->page) : -1;
    // Pages are compared only when qpdf knows one. If qpdf has a page and our widget has none, our
    // side reads -1 and the difference is reported.
    if (page >= 0 && page != our_page) out.push_back(fmt::format("{}: page {} beside qpdf's {}", object, our_page, page));
    if (entry["fieldtype"].get<std::string>() != qpdf_type(field->kind)) {
      out.push_back(fmt::format("{}: type {} beside qpdf's {}", object, qpdf_type(field->kind), entry["fieldtype"].get<std::string>()));
    }
    if (entry["fieldflags"].get<std::int64_t>() != field->flags) {
      out.push_back(fmt::format("{}: flags {} beside qpdf's {}", object, field->flags, entry["fieldflags"].get<std::int64_t>()));
    }
  }
  return out;
}

// One field of pdftk's dump: its key and value lines in order (a value
// that runs over several lines is joined with line feeds).
using PdftkRecord = std::vector<std::pair<std::string, std::string>>;

// Splits the dump into records, one for each "---" line, with the pairs kept in order and repeated
// keys kept too, since FieldStateOption comes once per state. A nonzero exit gives nullopt, which
// differences reports, while a successful run with no fields gives an empty list.
std::optional<std::vector<PdftkRecord>> pdftk_fields(const std::filesystem::path& path) {
  const auto result = run_command("pdftk " + shell_quote(path.string()) + " dump_data_fields_utf8", 60,
                                  base_testing::ErrorOutput::discarded);
  if (result.status != 0) return std::nullopt;
  std::vector<PdftkRecord> records;
  std::size_t start = 0;
  while (start < result.output.size()) {
    std::size_t end = result.output.find('\n', start);
    // A last line without a line feed is still read: end becomes the output's size, and start then
    // lies past it and ends the loop.
    if (end == std::string::npos) end = result.output.size();
    const std::string line = result.output.substr(start, end - start);
    start = end + 1;
    if (line == "---") {
      records.emplace_back();
      continue;
    }
    // The split is at the first ": ", so "FieldValue: a: b" gives the key FieldValue and the value
    // "a: b".
    const std::size_t colon = line.find(": ");
    // Lines ahead of the first "---" belong to no field and are dropped. The check also protects
    // the calls to back() below.
    if (records.empty()) continue;
    if (colon == std::string::npos) {
      // A line without ": " is one of two things. A single word ending in a colon, such as
      // "FieldValue:", is a key with an empty value. Everything else, blank lines included,
      // continues the value before it: "FieldValue: one" followed by "two" gives "one\ntwo".
      if (!line.empty() && line.back() == ':' && line.find(' ') == std::string::npos) records.back().emplace_back(line.substr(0, line.size() - 1), "");
      else if (!records.back().empty()) records.back().back().second += "\n" + line;
      continue;
    }
    records.back().emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return records;
}

// A missing key gives the same empty string as a key with an empty value. Most comparisons below
// rely on that; where the two must be told apart, has_key is asked.
std::string first_of(const PdftkRecord& record, const std::string& key) {
  for (const auto& [k, v] : record) {
    if (k == key) return v;
  }
  return {};
}

bool has_key(const PdftkRecord& record, const std::string& key) {
  return std::any_of(record.begin(), record.end(), [&](const auto& entry) { return entry.first == key; });
}

// Pairs each pdftk record with one of our fields by full name, compares the pair, then reports our
// fields that no record claimed. Each message names the field, then our value and pdftk's.
std::vector<std::string> pdftk_differences(const forms::FormFields& ours, const std::vector<PdftkRecord>& theirs) {
  std::vector<std::string> out;
  // Marks our fields that are already paired. Several fields may share a full name, so the search
  // below takes the first unused one: two records named "a" pair with our first and second "a" in
  // order, and a third would be reported as not ours.
  std::vector<bool> used(ours.fields.size(), false);
  static constexpr const char* justification[] = {"Left", "Center", "Right"};
  for (const PdftkRecord& record : theirs) {
    const std::string name = first_of(record, "FieldName");
    std::size_t index = 0;
    while (index < ours.fields.size() && (used[index] || ours.fields[index].full_name != name)) ++index;
    if (index == ours.fields.size()) {
      out.push_back("pdftk's field " + name + " is not ours");
      continue;
    }
    used[index] = true;
    const forms::FormField& field = ours.fields[index];
    auto differ = [&](const char* what, const std::string& mine, const std::string& peer) {
      if (mine != peer) out.push_back(fmt::format("{}: {} {} beside pdftk's {}", name, what, mine, peer));
    };
    differ("type", pdftk_type(field.kind), first_of(record, "FieldType"));
    // A record without a FieldFlags line counts as flags 0, so that it agrees with a field of ours
    // that has none set.
    differ("flags", std::to_string(field.flags), first_of(record, "FieldFlags").empty() ? "0" : first_of(record, "FieldFlags"));
    differ("alternate name", field.alternate_name.value_or(""), first_of(record, "FieldNameAlt"));
    // No maximum on our side is written as an empty string, which is also what first_of gives when
    // pdftk prints no FieldMaxLength. A maximum of 0 stays "0" and so differs from none.
    differ("maximum length", field.max_len ? std::to_string(*field.max_len) : "", first_of(record, "FieldMaxLength"));
    // Justification is compared only where pdftk prints it. Quadding 0, 1 and 2 pick Left, Center
    // and Right; a number outside that range would index past the array, so it reads as Left.
    if (has_key(record, "FieldJustification")) {
      differ("justification", field.quadding >= 0 && field.quadding <= 2 ? justification[field.quadding] : "Left",
             first_of(record, "FieldJustification"));
    }
    // Only the first value is compared, on both sides: a list box with several selected values is
    // judged by its first.
    std::string value = field.values.empty() ? std::string() : field.values.front();
    std::string peer_value = first_of(record, "FieldValue");
    const bool button = field.kind == forms::FieldKind::CheckBox || field.kind == forms::FieldKind::RadioButton;
    // pdftk writes Off for a check box or radio group with nothing selected, where our side is
    // expected to hold no value. Only the peer's text is cleared, so an "Off" of our own would
    // still show as a difference.
    if (button && peer_value == "Off") peer_value.clear();
    differ("value", value, peer_value);
    // Collected as a set because pdftk prints one FieldStateOption line per state and the order
    // doesn't matter here.
    std::set<std::string> states;
    for (const auto& [k, v] : record) {
      if (k == "FieldStateOption") states.insert(v);
    }
    if (button) {
      // pdftk names a widget's state by its export value where the field's
      // Opt gives one.
      for (std::size_t i = 0; i < field.widgets.size(); ++i) {
        const std::optional<std::string>& state = field.widgets[i].on_state;
        // A widget without an on state has nothing to look for. The check runs from our widgets to
        // pdftk's list, so a state that only pdftk lists, such as Off, is not reported.
        if (!state || states.contains(*state)) continue;
        const std::optional<std::string> exported = forms::widget_export_value(field, i);
        if (exported && states.contains(*exported)) continue;
        out.push_back(fmt::format("{}: state {} not among pdftk's", name, *state));
      }
    }
  }
  // Whatever was not paired above is a field that pdftk doesn't list.
  for (std::size_t i = 0; i < ours.fields.size(); ++i) {
    if (!used[i]) out.push_back("our field " + ours.fields[i].full_name + " is not pdftk's");
  }
  return out;
}

// Runs both peers on one file and returns their differences, each marked with the peer's name. An
// empty result alone doesn't mean agreement: it also comes back when qpdf lists no fields, so
// callers must look at has_fields too.
std::vector<std::string> differences(const std::filesystem::path& path, bool& has_fields) {
  // Cleared first, so the early returns leave it false. SixNamedForms fails on a false, while
  // CorpusForms goes on to the next file.
  has_fields = false;
  std::optional<pdf::CosDocument> document = open_path(path);
  if (!document) return {"the file does not open"};
  const forms::FormFields ours = forms::read_form_fields(*document);
  std::vector<std::string> out;
  const auto qpdf = qpdf_fields(path);
  if (!qpdf) return {"qpdf gives no acroform listing"};
  has_fields = !qpdf->empty();
  // qpdf decides whether a file has fields. With an empty listing from qpdf, pdftk is not run and
  // our own fields are not judged.
  if (!has_fields) return out;
  for (std::string& d : qpdf_differences(ours, *qpdf)) out.push_back("qpdf: " + d);
  const auto pdftk = pdftk_fields(path);
  if (!pdftk) {
    // A failed dump counts as a difference, not as a reason to skip, and the qpdf differences
    // already found are kept.
    out.emplace_back("pdftk: no field dump");
  } else {
    for (std::string& d : pdftk_differences(ours, *pdftk)) out.push_back("pdftk: " + d);
  }
  return out;
}

// At most the first 20 lines go into a failure message, so a file with hundreds of differences
// doesn't flood the log.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size() && i < 20; ++i) out += "  " + lines[i] + "\n";
  return out;
}

// Files where a peer is wrong, with the reason.
const std::string radio_kid_with_kids =
    "a kid of radio group r1 has no /T and a /Kids of its own: the reader takes that kid as the group's "
    "widget (the rule for kids without /T), qpdf reads the widget below it instead and pdftk lists the "
    "states of one widget only";
const std::string acroform_quadding = "pdftk does not take the AcroForm's /Q as the fields' default justification";
const std::string pages_only =
    "widgets that /Fields leaves out are fields read from the page annotations here; pdftk reads /Fields only";
// Keyed by the path as the corpus lists it. CorpusForms expects each of these files to go on
// differing and prints the reason once one agrees, so an entry must be removed when its cause is
// gone. The shared reason strings must stay defined above the map, which copies them while it is
// initialized.
const std::map<std::string, std::string> peer_wrong = {
    {"qpdf/qpdf/qtest/qpdf/shared-unnamed-field.pdf", "pdftk loops and lists 1,374,697 fields"},
    {"qpdf/qpdf/qtest/qpdf/form-bad-fields-array.pdf", "pdftk reads none of the fields"},
    {"qpdf/qpdf/qtest/qpdf/button-set.pdf", radio_kid_with_kids},
    {"qpdf/qpdf/qtest/qpdf/button-set-out.pdf", radio_kid_with_kids},
    {"qpdf/qpdf/qtest/qpdf/button-set-broken.pdf", radio_kid_with_kids},
    {"qpdf/qpdf/qtest/qpdf/button-set-broken-out.pdf", radio_kid_with_kids},
    {"qpdf/qpdf/qtest/qpdf/default-da-q.pdf", acroform_quadding},
    {"qpdf/qpdf/qtest/qpdf/form-document-defaults.pdf", acroform_quadding},
    {"qpdf/qpdf/qtest/qpdf/form-errors.pdf",
     "widget 32 names r2 as its /Parent though r2's /Kids leave it out: the reader gives it to r2 after "
     "the Kids widgets, pdftk leaves its state out; and r1's widget 16 lists the field Text Box 1 among "
     "its own /Kids, which pdftk reads a second time as r1.Text Box 1"},
    {"qpdf/qpdf/qtest/qpdf/form-mod1.pdf",
     "r1 holds the field r1.choice1 and widgets of its own: the reader gives r1 a record for those widgets "
     "after its kid's, pdftk lists only the kid"},
    {"qpdf/qpdf/qtest/qpdf/rotated-shared-annotations-1.pdf", pages_only},
    {"qpdf/qpdf/qtest/qpdf/rotated-shared-annotations-2.pdf", pages_only},
    {"xfa/pikepdf-form_210966.pdf", "pdftk leaves out the /TU (RadioButtonList) of the three radio groups"},
    {"qpdf/qpdf/qtest/qpdf/need-appearances-utf8.pdf",
     "pdftk shows the UTF-8 mark EF BB BF of a text string as three characters of its value"},
};

TEST(FieldsBesidePeers, SixNamedForms) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  const char* files[] = {
      "qpdf/qpdf/qtest/qpdf/field-types.pdf",
      "qpdf/qpdf/qtest/qpdf/sample-form.pdf",
      "qpdf/qpdf/qtest/qpdf/form-fields-and-annotations-shared.pdf",
      "qpdf/qpdf/qtest/qpdf/need-appearances.pdf",
      "qpdf/qpdf/qtest/qpdf/appearances-1-rotated.pdf",
      "pypdf/012-libreoffice-form/libreoffice-form.pdf",
  };
  for (const char* file : files) {
    bool has_fields = false;
    const std::vector<std::string> found = differences(base_testing::corpus_dir() / file, has_fields);
    // Without this check a file that qpdf finds no fields in would pass with an empty list of
    // differences.
    EXPECT_TRUE(has_fields) << file;
    EXPECT_TRUE(found.empty()) << file << "\n" << joined(found);
  }
}

TEST(HeavyFieldsBesidePeers, CorpusForms) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  std::size_t with_fields = 0;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    // open_path has no password to give, so files that need one are left out.
    if (file.needs_password || !file.is_pdf()) continue;
    bool has_fields = false;
    const std::vector<std::string> found = differences(base_testing::corpus_path(file), has_fields);
    if (!has_fields) continue;
    // Counted before the lookup in peer_wrong, so the files listed there count towards the minimum
    // below.
    ++with_fields;
    const auto known = peer_wrong.find(file.path);
    if (known != peer_wrong.end()) {
      EXPECT_FALSE(found.empty()) << file.path << " agrees now; it is listed as: " << known->second;
      continue;
    }
    EXPECT_TRUE(found.empty()) << file.path << "\n" << joined(found);
  }
  // Guards against a run that passes because it compared little or nothing, as with a corpus that
  // is partly missing.
  EXPECT_GE(with_fields, 70u);
}

}  // namespace
