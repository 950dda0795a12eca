#include "engine/signed_document.hpp"

#include "engine/open_for_editing.hpp"

#include "pdf/filters.hpp"
#include "pdf/open_document.hpp"
#include "pdf_fixtures.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using varnosta::engine::document_is_signed;
using engine_test::PdfBuilder;
using engine_test::simple_document;
using engine_test::stream_body;

bool is_signed(const std::string& catalog_extra, const std::vector<std::string>& objects) {
  PdfBuilder b = simple_document(1, catalog_extra);
  for (const std::string& body : objects) b.add(body);
  const std::string file = b.build();
  auto document = varnosta::pdf::open_document(std::make_shared<const varnosta::pdf::ByteBuffer>(file.begin(), file.end()),
                                               varnosta::pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  return document && document_is_signed(*document);
}

// Objects 6 and 7 follow the one-page document's five.
TEST(DocumentIsSigned, FieldsAndTheScanOfEveryObject) {
  // A listed field whose value holds contents.
  EXPECT_TRUE(is_signed("/AcroForm << /Fields [6 0 R] >>",
                        {"<< /FT /Sig /T (S) /V 7 0 R >>", "<< /Type /Sig /Contents <3082> >>"}));
  // The zero placeholder of a prepared field is no signature.
  EXPECT_FALSE(is_signed("/AcroForm << /Fields [6 0 R] >>",
                         {"<< /FT /Sig /T (S) /V 7 0 R >>", "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <0000> >>"}));
  // Contents written as a literal string are read as hexadecimal text.
  EXPECT_TRUE(is_signed("/AcroForm << /Fields [6 0 R] >>",
                        {"<< /FT /Sig /T (S) /V 7 0 R >>", "<< /Type /Sig /Contents (3082 01FF) >>"}));
  EXPECT_FALSE(is_signed("/AcroForm << /Fields [6 0 R] >>",
                         {"<< /FT /Sig /T (S) /V 7 0 R >>", "<< /Type /Sig /Contents (0\\202) >>"}));
  // No field: a signature dictionary with a byte range found by the scan,
  // also as a stream's dictionary.
  EXPECT_TRUE(is_signed("", {"<< /Type /Sig /ByteRange [0 1 2 3] /Contents <3082> >>"}));
  EXPECT_TRUE(is_signed("", {stream_body("/Type /Sig /ByteRange [0 1 2 3] /Contents <3082>", "x")}));
  // A document timestamp needs both its SubFilter and its Type.
  EXPECT_TRUE(is_signed("", {"<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /Contents <3082> >>"}));
  EXPECT_FALSE(is_signed("", {"<< /Type /DocTimeStamp /Contents <3082> >>"}));
  EXPECT_FALSE(is_signed("", {"<< /SubFilter /ETSI.RFC3161 /Contents <3082> >>"}));
}

// Usage rights are the granting program's, not the author's: a document
// whose only signature /Perms names is unsigned; a signature a field holds
// stays its signer's also when /Perms names it too.
TEST(DocumentIsSigned, UsageRightsAreSetAsideButNotAFieldsSignature) {
  const std::string rights = "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <3082> /Reference [<< /Type /SigRef "
                             "/TransformMethod /UR3 >>] >>";
  EXPECT_FALSE(is_signed("/Perms << /UR3 6 0 R >>", {rights}));
  EXPECT_TRUE(is_signed("/Perms << /UR3 7 0 R >> /AcroForm << /Fields [6 0 R] >>",
                        {"<< /FT /Sig /T (S) /V 7 0 R >>", rights}));
  EXPECT_TRUE(is_signed("/Perms << /UR3 6 0 R >> /AcroForm << /Fields [7 0 R] >>",
                        {rights, "<< /FT /Sig /T (S) /V 8 0 R >>", "<< /Type /Sig /Contents <3082> >>"}));
}

// Only a signature whose references name the usage-rights transform grants
// them: one /Perms names under UR3 or UR that references DocMDP (or another
// transform besides), or that references nothing, is the author's.
TEST(DocumentIsSigned, UsageRightsAreTheSignaturesOfTheirTransform) {
  const auto signature = [](const std::string& reference) {
    return "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <3082> " + reference + ">>";
  };
  struct Case {
    const char* name;
    const char* perms;
    std::string reference;
    bool signed_file;
  };
  const std::vector<Case> cases = {
      {"UR3", "/UR3", "/Reference [<< /TransformMethod /UR3 >>]", false},
      {"UR of PDF 1.5", "/UR", "/Reference [<< /TransformMethod /UR >>]", false},
      {"the reference array written apart", "/UR3", "/Reference 7 0 R", false},
      {"DocMDP under UR3", "/UR3",
       "/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 1 >> >>]", true},
      {"UR3 and DocMDP", "/UR3",
       "/Reference [<< /TransformMethod /UR3 >> << /TransformMethod /DocMDP >>]", true},
      {"FieldMDP under UR", "/UR", "/Reference [<< /TransformMethod /FieldMDP >>]", true},
      {"no reference", "/UR3", "", true},
      {"an empty reference", "/UR3", "/Reference []", true},
      {"a reference without its method", "/UR3", "/Reference [<< /Type /SigRef >>]", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_signed(fmt::format("/Perms << {} 6 0 R >>", c.perms),
                        {signature(c.reference), "[<< /TransformMethod /UR3 >>]"}),
              c.signed_file)
        << c.name;
  }
}

// What a form's usage rights grant is what the parameters of their
// transform list, each right under its key; rights that list nothing, or a
// document without them, grant nothing.
TEST(UsageRightsGrant, WhatTheTransformParametersList) {
  using varnosta::engine::UsageRight;
  const auto grants = [](const std::string& params, std::vector<UsageRight> rights) {
    PdfBuilder b = simple_document(1, params.empty() ? "" : "/Perms << /UR3 6 0 R >>");
    b.add("<< /Type /Sig /ByteRange [0 1 2 3] /Contents <3082> /Reference [<< /TransformMethod /UR3 " + params +
          ">>] >>");
    const std::string file = b.build();
    auto document = varnosta::pdf::open_document(
        std::make_shared<const varnosta::pdf::ByteBuffer>(file.begin(), file.end()),
        varnosta::pdf::SecurityCredentials::none());
    EXPECT_TRUE(document);
    return document && varnosta::engine::usage_rights_grant(*document, rights);
  };
  const std::string form = "/TransformParams << /Form [/FillIn /Import] /Annots [/Create] >>";
  EXPECT_TRUE(grants(form, {{"Form", "FillIn"}}));
  EXPECT_TRUE(grants(form, {{"Form", "Import"}, {"Annots", "Create"}}));
  EXPECT_FALSE(grants(form, {{"Annots", "Delete"}}));
  EXPECT_FALSE(grants(form, {{"Annots", "FillIn"}}));
  EXPECT_FALSE(grants("/TransformParams << /Form [/FillIn] >>", {{"Annots", "Create"}}));
  EXPECT_FALSE(grants("/TransformParams 7 0 R", {{"Form", "FillIn"}}));
  EXPECT_FALSE(grants(" ", {{"Form", "FillIn"}}));
  EXPECT_FALSE(grants("", {{"Form", "FillIn"}}));
}

// Forty object streams of members 1000..1039, each followed by `padding`
// spaces in its data, member 1000 + k taken from stream 10 + k by the
// cross-reference stream; member 1039 is `last`. One empty page.
std::string object_streams_file(std::size_t padding, const std::string& last) {
  constexpr std::uint32_t streams = 40;
  std::string pairs, body;
  for (std::uint32_t k = 0; k < streams; ++k) {
    pairs += fmt::format("{} {} ", 1000 + k, body.size());
    body += (k + 1 == streams ? last : fmt::format("<< /Member {} >>", 1000 + k)) + " ";
  }
  const std::string plain = pairs + body + std::string(padding, ' ');
  const varnosta::pdf::CosStream flate = varnosta::pdf::new_flate_stream(
      {}, std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
  const std::string data(flate.data.bytes().begin(), flate.data.bytes().end());
  std::string file = "%PDF-1.7\n";
  std::vector<std::string> rows(1041, std::string(7, '\0'));
  auto row = [](int type, std::uint64_t field, std::uint32_t index) {
    std::string r(1, static_cast<char>(type));
    for (int b = 3; b >= 0; --b) r.push_back(static_cast<char>((field >> (8 * b)) & 0xFF));
    r.push_back(static_cast<char>((index >> 8) & 0xFF));
    r.push_back(static_cast<char>(index & 0xFF));
    return r;
  };
  rows[1] = row(1, file.size(), 0);
  file += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
  rows[2] = row(1, file.size(), 0);
  file += "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n";
  rows[3] = row(1, file.size(), 0);
  file += "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n";
  for (std::uint32_t k = 0; k < streams; ++k) {
    rows[10 + k] = row(1, file.size(), 0);
    rows[1000 + k] = row(2, 10 + k, k);
    file += fmt::format("{} 0 obj << /Type /ObjStm /N {} /First {} /Filter /FlateDecode /Length {} >> stream\n",
                        10 + k, streams, pairs.size(), data.size()) +
            data + "\nendstream endobj\n";
  }
  const std::size_t xref = file.size();
  rows[1040] = row(1, xref, 0);
  std::string table;
  for (const std::string& r : rows) table += r;
  file += fmt::format("1040 0 obj << /Type /XRef /Size 1041 /W [1 4 2] /Root 1 0 R /Length {} >> stream\n",
                      table.size()) +
          table + fmt::format("\nendstream endobj\nstartxref\n{}\n%%EOF\n", xref);
  return file;
}

// A signature in an object stream is seen by the scan of every object; when
// the object streams decode past what a file of their size may (here 100 MB
// each, from 100 KB) the scan cannot read them all, and what it missed may
// be a signature: the file counts as signed, so that no edit rewrites it.
TEST(DocumentIsSigned, ObjectsInStreamsPastTheirAllowance) {
  const std::string signature = "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <3082> >>";
  struct Case {
    const char* name;
    std::size_t padding;
    std::string last;
    bool signed_file;
  };
  const std::vector<Case> cases = {
      {"small streams, no signature", 0, "<< /Member 1039 >>", false},
      {"small streams, a signature in the last", 0, signature, true},
      {"streams past the allowance, a signature in the last", std::size_t{100} << 20, signature, true},
  };
  for (const Case& c : cases) {
    const std::string file = object_streams_file(c.padding, c.last);
    auto document = varnosta::pdf::open_document(
        std::make_shared<const varnosta::pdf::ByteBuffer>(file.begin(), file.end()),
        varnosta::pdf::SecurityCredentials::none());
    ASSERT_TRUE(document) << c.name;
    EXPECT_EQ(document_is_signed(*document), c.signed_file) << c.name;
  }
}

// Opening for editing refuses such a file: every edit and listing reads
// through the opened document, and would answer without the objects past
// the allowance (a field, a font, a signature in a later stream).
TEST(OpenForEditing, RefusesObjectStreamsPastTheirAllowance) {
  for (const std::size_t padding : {std::size_t{0}, std::size_t{100} << 20}) {
    const std::string file = object_streams_file(padding, "<< /Member 1039 >>");
    varnosta::engine::EngineSession session = varnosta::engine::session_new();
    const auto opened = varnosta::engine::open_for_editing(
        session, "streams.pdf", std::make_shared<const varnosta::pdf::ByteBuffer>(file.begin(), file.end()));
    if (padding == 0) {
      EXPECT_TRUE(opened.has_value()) << (opened ? "" : brenvik::open_error_text(opened.error()));
    } else {
      ASSERT_FALSE(opened.has_value());
      EXPECT_EQ(opened.error().kind, brenvik::OpenErrorKind::NotReadable);
      EXPECT_NE(opened.error().message.find("object streams decode to more bytes"), std::string::npos)
          << brenvik::open_error_text(opened.error());
    }
  }
}

}  // namespace
