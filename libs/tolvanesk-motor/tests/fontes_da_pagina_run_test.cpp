// The font programs of real pages, as the engine collects them, against
// pikepdf's reading of the same fonts: the page's Font resources in order,
// each FontFile2 or FontFile3 program decoded, the name with and without its
// subset tag; and the engine's records through the page-font filter.
#include "funcoes/assinatura/fontes_da_pagina.hpp"
#include "funcoes/sessao.hpp"

#include "engine/page_font_resources.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace tolvanesk::motor;
namespace engine = varnosta::engine;

// pikepdf's view: every Font entry of page 1 whose descriptor (of the font or
// of its descendant) holds FontFile2 or FontFile3, its program written to a
// file named after its position.
constexpr const char* judge = R"PY(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
fonts = pdf.pages[0].obj.get('/Resources', {}).get('/Font', {})
out = []
for i, key in enumerate(list(fonts.keys())):
    f = fonts[key]
    holder = f.DescendantFonts[0] if '/DescendantFonts' in f else f
    d = holder.get('/FontDescriptor')
    if d is None: continue
    s = d.get('/FontFile2') if '/FontFile2' in d else d.get('/FontFile3')
    if s is None: continue
    path = sys.argv[2] + '/' + str(i)
    open(path, 'wb').write(s.read_bytes())
    out.append({'key': key[1:], 'name': str(f.get('/BaseFont', ''))[1:], 'file': path})
print(json.dumps(out))
)PY";

TEST(PageFontResources, AgreeWithPikepdfOnRealPages) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  const char* files[] = {"pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
                         "pypdf/011-google-doc-document/google-doc-document.pdf", "pypdf/022-pdfkit/pdfkit.pdf"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const std::filesystem::path path = base_testing::corpus_dir() / file;
    base_testing::TempDir dir;
    const base_testing::CommandResult r =
        base_testing::run_command("/usr/bin/python3 -c " + base_testing::shell_quote(judge) + " " +
                                  base_testing::shell_quote(path.string()) + " " + base_testing::shell_quote(dir.path().string()));
    ASSERT_EQ(r.status, 0) << r.output;
    const nlohmann::json want = nlohmann::json::parse(r.output);
    ASSERT_FALSE(want.empty());

    const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(path);
    auto opened = open_input_document(bytes, "");
    ASSERT_TRUE(opened);
    auto doc = find_session_document(*opened);
    ASSERT_TRUE(doc);
    const std::vector<engine::PageFontProgram> got = engine::page_font_resources(**doc, 0);
    // pikepdf does not keep the dictionary's order: the fonts are compared by key.
    std::map<std::string, nlohmann::json> by_key;
    for (const auto& w : want) by_key[w["key"].get<std::string>()] = w;
    ASSERT_EQ(got.size(), by_key.size());
    for (const engine::PageFontProgram& g : got) {
      SCOPED_TRACE(g.resource_key);
      const auto w = by_key.find(g.resource_key);
      ASSERT_NE(w, by_key.end());
      const std::string name = w->second["name"];
      EXPECT_EQ(g.font_name, name);
      EXPECT_EQ(g.base_name, name.substr(name.rfind('+') == std::string::npos ? 0 : name.rfind('+') + 1));
      EXPECT_FALSE(g.skip);
      EXPECT_EQ(g.program, base_testing::read_file_bytes(w->second["file"].get<std::string>()));
      by_key.erase(w);
    }
    // Through the listing's filter: every program offered, complete exactly for untagged names.
    std::size_t total = 0;
    const auto kept = filter_page_font_records(got, total);
    ASSERT_EQ(kept.size(), got.size());
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].complete, got[i].base_name == got[i].font_name);
  }
  // A page that does not exist, and 001's Type 1 program (a FontFile, which is not offered): nothing.
  const auto minimal = base_testing::read_file_bytes(base_testing::corpus_dir() / "pypdf/001-trivial/minimal-document.pdf");
  auto opened = open_input_document(minimal, "");
  ASSERT_TRUE(opened);
  auto doc = find_session_document(*opened);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(engine::page_font_resources(**doc, 0).empty());
  EXPECT_TRUE(engine::page_font_resources(**doc, 7).empty());
}

}  // namespace
