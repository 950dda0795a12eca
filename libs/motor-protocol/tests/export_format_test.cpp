/*
 * Pins the export format lookups with tables of literal values: names from outside to formats,
 * formats to their fixed data, language tags, and the file name taken from a document's path. Each
 * case streams its input on failure or compares fields one by one, so a broken row can be told
 * from the rest.
 */
#include "motor-protocol/export_format.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::motor;

TEST(ExportFormat, HeaderValuesTrimmedAndFolded) {
  // Spaces are trimmed only at the ends, the ideographic space U+3000 included, so "wo rd" fails.
  // Case folding does not strip accents: the bytes c3 94 are "Ô", which must not pass for "O".
  const std::pair<const char*, std::optional<ExportFormat>> casos[] = {
      {"Word", ExportFormat::Word},        {" DOCX\t", ExportFormat::Word},       {"docx", ExportFormat::Word},
      {"\u3000word ", ExportFormat::Word}, {"PowerPoint", ExportFormat::PowerPoint}, {"pptx", ExportFormat::PowerPoint},
      {"HTM", ExportFormat::Html},         {"html", ExportFormat::Html},          {"rtf", ExportFormat::Rtf},
      {"Markdown", ExportFormat::Markdown}, {"md", ExportFormat::Markdown},      {"EXCEL", ExportFormat::Excel},
      {"xlsx", ExportFormat::Excel},       {"pdf", std::nullopt},                 {"doc", std::nullopt},
      {"", std::nullopt},                  {"wo rd", std::nullopt},               {"W\xc3\x94RD", std::nullopt},
  };
  for (const auto& [valor, formato] : casos) EXPECT_EQ(export_format_by_name(valor), formato) << valor;
}

TEST(ExportFormat, TableOfExtensionsLabelsAndKinds) {
  struct Linha {
    ExportFormat f;
    std::string_view nome, ext, rotulo;
    std::uint8_t tipo;
  };
  const Linha linhas[] = {
      {ExportFormat::Word, "docx", "docx", "Documento do Word", 0},
      {ExportFormat::PowerPoint, "pptx", "pptx", "Apresentação do PowerPoint", 1},
      {ExportFormat::Html, "html", "html", "Página HTML", 2},
      {ExportFormat::Rtf, "rtf", "rtf", "Texto RTF", 4},
      {ExportFormat::Markdown, "md", "md", "Markdown", 5},
      {ExportFormat::Excel, "xlsx", "xlsx", "Planilha do Excel", 0},
  };
  for (const Linha& l : linhas) {
    const ExportFormatInfo& i = export_format_info(l.f);
    EXPECT_EQ(i.format, l.f);
    EXPECT_EQ(i.name, l.nome);
    EXPECT_EQ(i.extension, l.ext);
    EXPECT_EQ(i.label, l.rotulo);
    // The canonical name has to lead back to its own format.
    EXPECT_EQ(export_format_by_name(i.name), l.f);
    // The kind in the Excel row is a filler that is never compared.
    if (l.f != ExportFormat::Excel) {
      EXPECT_EQ(export_document_kind(l.f), l.tipo);
    }
  }
  EXPECT_TRUE(export_extension_matches(ExportFormat::Word, "DOCX"));
  // Html accepts "htm" besides its listed extension; Markdown below must not.
  EXPECT_TRUE(export_extension_matches(ExportFormat::Html, "htm"));
  EXPECT_TRUE(export_extension_matches(ExportFormat::Html, "HTML"));
  EXPECT_FALSE(export_extension_matches(ExportFormat::Markdown, "htm"));
  EXPECT_FALSE(export_extension_matches(ExportFormat::Word, "pdf"));
  EXPECT_FALSE(export_extension_matches(ExportFormat::Word, ""));
}

TEST(ExportFormat, LanguageTags) {
  for (const char* bom : {"pt-BR", "en", "zh-Hant-TW", "x-1"}) EXPECT_TRUE(is_export_language_tag(bom)) << bom;
  // 35 characters is the longest tag accepted and 36 the first refused; at the short end "en"
  // passes and "p" does not.
  EXPECT_TRUE(is_export_language_tag(std::string(35, 'a')));
  for (const char* ruim : {"pt_BR", "p", "", "pt BR", "pt-BR\t", "ç"}) EXPECT_FALSE(is_export_language_tag(ruim)) << ruim;
  EXPECT_FALSE(is_export_language_tag(std::string(36, 'a')));
}

TEST(DocumentFileName, LastComponentTrimmed) {
  const std::pair<const char*, const char*> casos[] = {
      {"", "documento.pdf"},          {"   ", "documento.pdf"},        {"pasta/", "documento.pdf"},
      {" a/b\\ Contrato.pdf ", "Contrato.pdf"}, {"x.pdf", "x.pdf"},      {"\u00a0relatório.PDF\u3000", "relatório.PDF"},
  };
  for (const auto& [nome, arquivo] : casos) EXPECT_EQ(document_file_name(nome), arquivo) << nome;
}

}  // namespace
