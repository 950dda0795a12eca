#include "tolvanesk-motor/worker.hpp"

#include "worker_process.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <base_testing/temp_dir.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using namespace tolvanesk::motor;
namespace fs = std::filesystem;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> corpus_file(const std::string& rel) {
  std::ifstream in(std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + rel, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A request with the given files, their sizes as given (or the true sizes).
std::vector<std::uint8_t> request(std::string_view op, std::string_view options,
                                  const std::vector<std::vector<std::uint8_t>>& files,
                                  std::optional<std::vector<std::uint64_t>> sizes = std::nullopt) {
  std::vector<std::uint64_t> s;
  for (const auto& f : files) s.push_back(f.size());
  std::vector<std::uint8_t> out = encode_worker_request(op, options, sizes ? *sizes : s).value();
  for (const auto& f : files) out.insert(out.end(), f.begin(), f.end());
  return out;
}

std::vector<std::uint8_t> raw_header(std::string_view json) {
  std::vector<std::uint8_t> out(4 + json.size());
  const auto n = static_cast<std::uint32_t>(json.size());
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  std::copy(json.begin(), json.end(), out.begin() + 4);
  return out;
}

ProcessResult serve(const std::vector<std::uint8_t>& input, bool test_variant = false,
                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return run_process(worker_path(test_variant), {}, input, env);
}

// The report of a successful answer; fails the test on any other answer.
nlohmann::json report_of(const ProcessResult& r, std::size_t* pdf_bytes = nullptr) {
  EXPECT_EQ(r.code(), 0) << r.out_text() << r.err;
  if (r.out.size() < 4) return {};
  const std::uint32_t n = r.out[0] | (r.out[1] << 8) | (r.out[2] << 16) | (static_cast<std::uint32_t>(r.out[3]) << 24);
  EXPECT_LE(4 + std::size_t{n}, r.out.size());
  if (pdf_bytes != nullptr) *pdf_bytes = r.out.size() - 4 - n;
  return nlohmann::json::parse(std::string(r.out.begin() + 4, r.out.begin() + 4 + n));
}

TEST(Worker, RecursosFraming) {
  const ProcessResult r = serve(request("recursos", "", {}));
  std::size_t pdf = 99;
  EXPECT_EQ(report_of(r, &pdf), nlohmann::json::parse(R"({"office":true})"));
  EXPECT_EQ(pdf, 0u);
  EXPECT_EQ(r.out.size(), 4u + 15u);
  EXPECT_NE(r.err.find("[tolvanesk] recursos em "), std::string::npos);
  EXPECT_TRUE(r.err.ends_with(" ms\n"));
}

TEST(Worker, OfficeStubThroughEnvironment) {
  const base_testing::TempDir tmp("motor-office");
  const fs::path stub = tmp.file("office");
  std::ofstream(stub) << "#!/bin/sh\nexit 0\n";
  fs::permissions(stub, fs::perms::owner_all);
  // With an empty PATH the stub is what the search can find first.
  const ProcessResult r = serve(request("recursos", "", {}), false, {{"VARNOSTA_SOFFICE", stub.string()}, {"PATH", ""}});
  EXPECT_EQ(report_of(r)["office"], true);
}

TEST(Worker, InputCountsAndOptions) {
  const auto pdf = corpus_file("pypdf/001-trivial/minimal-document.pdf");
  ASSERT_FALSE(pdf.empty());
  struct Case {
    std::string_view op, options;
    std::size_t files;
    std::string_view line;
  };
  const Case cases[] = {
      {"juntar", "", 1, "opcoes: juntar recebe de 2 a 100 PDFs, não 1"},
      {"substituir", "", 3, "opcoes: substituir recebe 2 PDF(s), não 3"},
      {"recursos", "", 1, "opcoes: recursos recebe 0 PDF(s), não 1"},
      {"marcas", "", 4, "opcoes: marcas recebe de 1 a 3 PDFs, não 4"},
      {"oculto", "", 0, "opcoes: oculto recebe 1 PDF(s), não 0"},
      {"oculto", "[]", 1, "opcoes: as opções precisam ser um objeto JSON"},
      {"oculto", "3", 1, "opcoes: as opções precisam ser um objeto JSON"},
      {"JUNTAR", "", 2, "opcoes: operação desconhecida"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = serve(request(c.op, c.options, std::vector<std::vector<std::uint8_t>>(c.files, pdf)));
    EXPECT_EQ(r.code(), worker_exit_refused) << c.op;
    EXPECT_EQ(r.out_text(), c.line);
    EXPECT_TRUE(r.err.empty()) << r.err;  // no log line for a refusal
  }
  const ProcessResult bad_json = serve(request("recursos", "{", {}));
  EXPECT_EQ(bad_json.code(), worker_exit_refused);
  EXPECT_TRUE(bad_json.out_text().starts_with("opcoes: as opções não são JSON: ")) << bad_json.out_text();
  std::string deep(200, '[');
  const ProcessResult too_deep = serve(request("recursos", deep, {}));
  EXPECT_TRUE(too_deep.out_text().starts_with("opcoes: as opções não são JSON: ")) << too_deep.out_text();
  EXPECT_EQ(report_of(serve(request("recursos", " \n\t ", {})))["office"], true);
}

TEST(Worker, MalformedRequests) {
  // Not a request at all.
  for (const auto& input : {bytes(""), bytes("\x01\x00"), raw_header("not json"), raw_header("[1,2]"),
                            raw_header(R"({"operacao":"recursos"})"),
                            raw_header(R"({"operacao":"recursos","tamanhos":[-1]})"),
                            raw_header(R"({"operacao":"recursos","tamanhos":[],"opcoes":{}})")}) {
    const ProcessResult r = serve(input);
    EXPECT_EQ(r.code(), worker_exit_bad_request) << std::string(input.begin(), input.end());
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("pedido inválido"), std::string::npos);
  }
  // A header length beyond what follows.
  std::vector<std::uint8_t> short_header = raw_header(R"({"operacao":"recursos","tamanhos":[]})");
  short_header[0] += 10;
  EXPECT_EQ(serve(short_header).code(), worker_exit_bad_request);
  // A header length above the limit is refused before anything is read.
  EXPECT_EQ(serve(bytes("\xff\xff\xff\xff")).code(), worker_exit_bad_request);
  const auto pdf = corpus_file("pypdf/001-trivial/minimal-document.pdf");
  struct Case {
    std::vector<std::uint8_t> input;
    std::string_view line;
  };
  std::vector<std::uint8_t> extra = request("oculto", "", {pdf});
  extra.push_back('x');
  std::vector<std::uint8_t> trailing = request("recursos", "", {});
  trailing.push_back('x');
  const Case cases[] = {
      {request("oculto", "", {pdf}, std::vector<std::uint64_t>{pdf.size() + 1}), "opcoes: os tamanhos não batem com o corpo"},
      {extra, "opcoes: os tamanhos não batem com o corpo"},
      {trailing, "opcoes: de 1 a 100 PDFs por pedido"},
      {request("juntar", "", {}, std::vector<std::uint64_t>(101, 0)), "opcoes: de 1 a 100 PDFs por pedido"},
      {request("oculto", "", {}, std::vector<std::uint64_t>{209715201}), "grande-demais: o PDF passa de 200 MB"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = serve(c.input);
    EXPECT_EQ(r.code(), worker_exit_refused);
    EXPECT_EQ(r.out_text(), c.line);
  }
}

TEST(Worker, ForcedCrashIsASignal) {
  const auto input = request("recursos", "", {});
  const ProcessResult crashed = serve(input, true, {{"TOLVANESK_MOTOR_QUEBRAR", "1"}});
  EXPECT_TRUE(crashed.signalled());
  EXPECT_EQ(WTERMSIG(crashed.status), SIGSEGV);
  EXPECT_TRUE(crashed.out.empty());
  // The switch is off without the variable, and absent from the shipped worker.
  EXPECT_EQ(report_of(serve(input, true))["office"], true);
  EXPECT_EQ(report_of(serve(input, false, {{"TOLVANESK_MOTOR_QUEBRAR", "1"}}))["office"], true);
}

TEST(Worker, CommandLine) {
  const ProcessResult ok = run_process(worker_path(), {"run", "recursos"}, {});
  EXPECT_EQ(ok.code(), 0);
  EXPECT_EQ(ok.out_text(), "{\"office\":true}\n");
  const ProcessResult count = run_process(worker_path(), {"run", "juntar", "--opcoes", "{}", "/dev/null"}, {});
  EXPECT_EQ(count.code(), worker_exit_refused);
  EXPECT_EQ(count.err, "opcoes: juntar recebe de 2 a 100 PDFs, não 1\n");
  const ProcessResult opts = run_process(worker_path(), {"run", "recursos", "--opcoes", "[]"}, {});
  EXPECT_EQ(opts.err, "opcoes: as opções precisam ser um objeto JSON\n");
  const ProcessResult missing = run_process(worker_path(), {"run", "oculto", "/nonexistent/a.pdf"}, {});
  EXPECT_EQ(missing.code(), worker_exit_refused);
  EXPECT_TRUE(missing.err.starts_with("ilegivel: não deu para abrir: /nonexistent/a.pdf: ")) << missing.err;
  EXPECT_EQ(run_process(worker_path(), {"run"}, {}).code(), worker_exit_usage);
  EXPECT_EQ(run_process(worker_path(), {"run", "recursos", "--saida"}, {}).code(), worker_exit_usage);
  EXPECT_EQ(run_process(worker_path(), {"run", "recursos", "--x"}, {}).code(), worker_exit_usage);
  const ProcessResult crash = run_process(worker_path(true), {"run", "recursos"}, {}, {{"TOLVANESK_MOTOR_QUEBRAR", "1"}});
  EXPECT_TRUE(crash.signalled());
}

// --saida writes over a file of that name: what it held before, longer or
// shorter than the new document, leaves nothing behind.
TEST(Worker, OutputOverAnEarlierFile) {
  const base_testing::TempDir tmp("saida");
  const std::string source = std::string(TOLVANESK_SHARED_DIR) + "/corpus/pypdf/026-latex-multicolumn/multicolumn.pdf";
  const auto written = [&](const fs::path& out) {
    const ProcessResult r = run_process(worker_path(), {"run", "sanitizar", "--saida", out.string(), source}, {});
    EXPECT_EQ(r.code(), 0) << r.err;
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string fresh = written(tmp / "nova.pdf");
  ASSERT_TRUE(fresh.starts_with("%PDF-")) << fresh.size();
  for (const std::size_t before : {fresh.size() * 3, fresh.size() / 2}) {
    SCOPED_TRACE(before);
    const fs::path out = tmp / "antiga.pdf";
    std::ofstream(out, std::ios::binary | std::ios::trunc) << std::string(before, 'Z');
    const std::string again = written(out);
    // Saves differ only in their file identifier.
    EXPECT_EQ(again.size(), fresh.size());
    EXPECT_TRUE(again.starts_with("%PDF-"));
    EXPECT_TRUE(again.ends_with(fresh.substr(fresh.size() - 6)));
    EXPECT_EQ(again.find("ZZZZ"), std::string::npos);
  }
}

}  // namespace
