#include "tolvanesk-motor/worker.hpp"

#include "worker_process.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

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
// shorter than the new document, leaves nothing behind; a file of several
// megabytes, whose pages are let go of while the new one is written, too.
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
  for (const std::size_t before : {fresh.size() * 3, fresh.size() / 2, std::size_t{6} << 20}) {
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

// ---- --saida never leaves a file empty or half written ----

const std::string small_pdf = std::string(TOLVANESK_SHARED_DIR) + "/corpus/pypdf/026-latex-multicolumn/multicolumn.pdf";

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool qpdf_clean(const fs::path& path) {
  return base_testing::run_command("qpdf --check " + base_testing::shell_quote(path.string()) + " >/dev/null").status == 0;
}

// A document of several megabytes answered through a pipe goes by its pages
// (the worker lends them to the pipe and waits for it to empty before it
// frees them; past 8 MB it frees those the reader has taken as the rest
// crosses): what the reader takes is, to the byte but for the file
// identifier, what the same operation writes to --saida.
TEST(Worker, ALongAnswerCrossesAPipeWhole) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  // A page drawing one image that does not compress: 3 MB, and 12 MB.
  for (const int side : {1024, 2000}) {
    SCOPED_TRACE(side);
    const base_testing::TempDir tmp("resposta-longa");
    std::string pixels(std::size_t(side) * std::size_t(side) * 3, '\0');
    std::uint32_t state = 12345;
    for (char& c : pixels) {
      state = state * 1664525u + 1013904223u;
      c = static_cast<char>(state >> 24);
    }
    const std::string content = "q 200 0 0 200 0 0 cm /Im0 Do Q";
    const std::string dimensions = "/Width " + std::to_string(side) + " /Height " + std::to_string(side);
    const std::string pdf = varnosta::pdf_testing::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /XObject /Subtype /Image " + dimensions + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
             std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream"});
    const fs::path big = tmp / "grande.pdf";
    std::ofstream(big, std::ios::binary) << pdf;
    const auto one = corpus_file("pypdf/001-trivial/minimal-document.pdf");
    ASSERT_FALSE(one.empty());
    const fs::path small = tmp / "pequeno.pdf";
    std::ofstream(small, std::ios::binary).write(reinterpret_cast<const char*>(one.data()), static_cast<std::streamsize>(one.size()));

    const fs::path out = tmp / "saida.pdf";
    const ProcessResult written =
        run_process(worker_path(), {"run", "juntar", "--opcoes", "{}", "--saida", out.string(), big.string(), small.string()}, {});
    ASSERT_EQ(written.code(), 0) << written.err;
    const std::string saved = file_text(out);
    // The two differ in their file identifier and their date of change, the
    // latter in a compressed object stream: qpdf's plain form shows both
    // uncompressed, --static-id blanks the first and the dates are masked.
    const auto plain = [&](const std::string& bytes, const std::string& name) {
      const fs::path from = tmp / (name + ".pdf"), to = tmp / (name + "-qdf.pdf");
      std::ofstream(from, std::ios::binary) << bytes;
      const auto r = base_testing::run_command("qpdf --qdf --object-streams=disable --static-id " +
                                               base_testing::shell_quote(from.string()) + " " +
                                               base_testing::shell_quote(to.string()));
      EXPECT_EQ(r.status, 0) << r.output;
      std::string text = file_text(to);
      for (std::size_t at = text.find("(D:"); at != std::string::npos; at = text.find("(D:", at + 1)) {
        for (std::size_t i = at + 3; i < text.size() && text[i] != ')'; ++i) text[i] = '0';
      }
      return text;
    };
    const std::string saved_plain = plain(saved, "gravado");
    // Read as it comes, and by a reader that waits a second before its first
    // read: the pages freed as the answer goes are only those it has taken.
    const std::vector<std::uint8_t> asked = request("juntar", "{}", {bytes(pdf), one});
    for (const bool late : {false, true}) {
      SCOPED_TRACE(late ? "late reader" : "reader");
      const ProcessResult piped =
          late ? run_process("/bin/sh", {"-c", "\"$0\" | { sleep 1; cat; }", worker_path()}, asked) : serve(asked);
      std::size_t pdf_bytes = 0;
      report_of(piped, &pdf_bytes);
      ASSERT_GT(pdf_bytes, pixels.size());
      const std::string answered(piped.out.end() - static_cast<std::ptrdiff_t>(pdf_bytes), piped.out.end());
      // The date of change sits in a Flate-compressed object stream, whose
      // size moves by a byte or two with the clock's digits: the sizes agree
      // within that, and the plain forms to the byte.
      const auto difference = answered.size() > saved.size() ? answered.size() - saved.size() : saved.size() - answered.size();
      EXPECT_LE(difference, 16u) << answered.size() << " answered, " << saved.size() << " saved";
      EXPECT_NE(answered.find(pixels), std::string::npos);
      EXPECT_TRUE(plain(answered, "respondido") == saved_plain);
    }
  }
}

// The worker run through sh, which first runs `setup` (a limit, a trap, a
// umask); the worker inherits what it sets.
ProcessResult run_after(const std::string& setup, const std::vector<std::string>& args) {
  std::vector<std::string> sh_args = {"-c", setup + "; exec \"$0\" \"$@\"", worker_path()};
  sh_args.insert(sh_args.end(), args.begin(), args.end());
  return run_process("/bin/sh", sh_args, {});
}

// Saving in place: the document written over the file it was read from is
// whole and keeps the old file's mode; a file the output creates takes the
// mode a plain create gives under the umask. Nothing else is left in the
// folder.
TEST(WorkerOutput, SavedOverItsOwnInput) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const base_testing::TempDir tmp("saida-lugar");
  const fs::path doc = tmp / "doc.pdf";
  fs::copy_file(small_pdf, doc);
  fs::permissions(doc, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string before = file_text(doc);
  const ProcessResult r = run_after("umask 077", {"run", "sanitizar", "--saida", doc.string(), doc.string()});
  ASSERT_EQ(r.code(), 0) << r.err;
  const std::string after = file_text(doc);
  EXPECT_NE(after, before);
  EXPECT_TRUE(after.starts_with("%PDF-"));
  EXPECT_TRUE(qpdf_clean(doc));
  EXPECT_EQ(fs::status(doc).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path fresh = tmp / "nova.pdf";
  ASSERT_EQ(run_after("umask 027", {"run", "sanitizar", "--saida", fresh.string(), doc.string()}).code(), 0);
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"doc.pdf", "nova.pdf"}));
}

// A write that fails part way (the file size limit: with SIGXFSZ ignored
// the write answers EFBIG, otherwise the signal kills the worker in the
// middle of it) leaves the old document's bytes as they were, where writing
// over them in place left the file empty. A failure the worker sees is
// answered as one and leaves no new file behind.
TEST(WorkerOutput, AFailedWriteKeepsTheOldDocument) {
  struct Case {
    const char* name;
    const char* setup;
    bool killed;
  };
  // 16 blocks of 512 bytes: a fifth of the document.
  const Case cases[] = {
      {"write fails", "ulimit -f 16; trap '' XFSZ", false},
      {"killed while writing", "ulimit -f 16", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const base_testing::TempDir tmp("saida-falha");
    const fs::path doc = tmp / "doc.pdf";
    fs::copy_file(small_pdf, doc);
    const std::string before = file_text(doc);
    ASSERT_GT(before.size(), 16u * 512u);
    const ProcessResult r = run_after(c.setup, {"run", "sanitizar", "--saida", doc.string(), doc.string()});
    const std::string after = file_text(doc);
    EXPECT_TRUE(after == before) << "the document holds " << after.size() << " bytes of " << before.size();
    if (c.killed) {
      EXPECT_TRUE(r.signalled()) << r.code() << r.err;
      continue;
    }
    EXPECT_EQ(r.code(), worker_exit_usage) << r.err;
    EXPECT_EQ(r.err, "tolvanesk-motor: não deu para gravar " + doc.string() + "\n");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"doc.pdf"});
  }
}

// A symbolic link is followed: its target takes the new document (or is
// made, where the link points at nothing yet) and the link stays. A file with another hard link is written in place, so that
// both names keep showing one file. What is not a regular file is written
// into and stays what it is: a pipe's reader gets the document (through a
// name of its own, or through /dev/stdout), /dev/null swallows it.
TEST(WorkerOutput, LinksPipesAndDevices) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const base_testing::TempDir tmp("saida-ligacoes");
  const std::string fresh = [&] {
    const ProcessResult r = run_process(worker_path(), {"run", "sanitizar", "--saida", (tmp / "ref.pdf").string(), small_pdf}, {});
    EXPECT_EQ(r.code(), 0) << r.err;
    const std::string text = file_text(tmp / "ref.pdf");
    fs::remove(tmp / "ref.pdf");
    return text;
  }();
  ASSERT_TRUE(fresh.starts_with("%PDF-"));
  const auto saved_to = [&](const fs::path& out) {
    const ProcessResult r = run_process(worker_path(), {"run", "sanitizar", "--saida", out.string(), small_pdf}, {});
    EXPECT_EQ(r.code(), 0) << r.err;
  };
  // Saves differ in their file identifier only: the same length.
  {
    std::ofstream(tmp / "alvo.pdf") << "old";
    fs::create_directory(tmp / "sub");
    fs::create_symlink("../alvo.pdf", tmp / "sub" / "link.pdf");
    saved_to(tmp / "sub" / "link.pdf");
    EXPECT_TRUE(fs::is_symlink(tmp / "sub" / "link.pdf"));
    EXPECT_EQ(fs::read_symlink(tmp / "sub" / "link.pdf"), "../alvo.pdf");
    EXPECT_EQ(file_text(tmp / "alvo.pdf").size(), fresh.size());
    EXPECT_TRUE(qpdf_clean(tmp / "alvo.pdf"));
    EXPECT_EQ(names_in(tmp / "sub"), std::vector<std::string>{"link.pdf"});
    // A link to nothing yet: the file it names is made.
    fs::create_symlink("nada.pdf", tmp / "pendente.pdf");
    saved_to(tmp / "pendente.pdf");
    EXPECT_TRUE(fs::is_symlink(tmp / "pendente.pdf"));
    EXPECT_TRUE(qpdf_clean(tmp / "nada.pdf"));
  }
  {
    std::ofstream(tmp / "um.pdf") << std::string(fresh.size() * 2, 'Z');
    fs::create_hard_link(tmp / "um.pdf", tmp / "dois.pdf");
    saved_to(tmp / "um.pdf");
    EXPECT_TRUE(fs::equivalent(tmp / "um.pdf", tmp / "dois.pdf"));
    EXPECT_EQ(file_text(tmp / "dois.pdf").size(), fresh.size());
    EXPECT_TRUE(qpdf_clean(tmp / "dois.pdf"));
  }
  {
    const fs::path fifo = tmp / "cano";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string read_back;
    std::thread reader([&] { read_back = file_text(fifo); });
    saved_to(fifo);
    reader.join();
    EXPECT_EQ(read_back.size(), fresh.size());
    EXPECT_TRUE(fs::is_fifo(fifo));
  }
  saved_to("/dev/null");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // /dev/stdout, a link of /proc whose text names no file: here the pipe
  // the test reads, the report's line and then the document.
  {
    const ProcessResult r = run_process(worker_path(), {"run", "sanitizar", "--saida", "/dev/stdout", small_pdf}, {});
    EXPECT_EQ(r.code(), 0) << r.err;
    const std::string out = r.out_text();
    const std::size_t start = out.find("\n%PDF-");
    ASSERT_NE(start, std::string::npos) << out.substr(0, 200);
    EXPECT_EQ(out.size() - start - 1, fresh.size());
  }
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"alvo.pdf", "cano", "dois.pdf", "nada.pdf", "pendente.pdf", "sub", "um.pdf"}));
}

// As a user other than the files' owner (root runs the worker as nobody):
// a file that user may not write is refused and stays as it was, where a
// rename would have replaced it; a file in a folder that takes no new file,
// and one whose owner the user may not give a new file, are written in
// place (the same file, its owner kept); the user's own file is replaced by
// a new one of its owner and mode.
TEST(WorkerOutput, AsAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs the worker as another user, which takes root";
  TOLVANESK_REQUIRE_PROGRAM("setpriv");
  const base_testing::TempDir tmp("saida-dono");
  constexpr uid_t nobody = 65534;
  const auto perms = [](const fs::path& p, mode_t mode) { ASSERT_EQ(::chmod(p.c_str(), mode), 0); };
  perms(tmp.path(), 0755);
  fs::create_directory(tmp / "aberta");
  fs::create_directory(tmp / "fechada");
  perms(tmp / "aberta", 0777);
  // The input as well, where the other user may read it whatever the
  // corpus folder's own permissions.
  const fs::path input = tmp / "entrada.pdf";
  fs::copy_file(small_pdf, input);
  perms(input, 0644);
  struct Case {
    const char* file;
    uid_t owner;
    mode_t mode;
    int code;
    bool written;
    bool same_file;
  };
  const Case cases[] = {
      {"aberta/so-leitura.pdf", nobody, 0444, worker_exit_usage, false, true},
      {"fechada/gravavel.pdf", nobody, 0644, 0, true, true},
      {"aberta/de-outro.pdf", 0, 0666, 0, true, true},
      {"aberta/proprio.pdf", nobody, 0640, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = tmp / c.file;
    fs::copy_file(small_pdf, file);
    ASSERT_EQ(::chown(file.c_str(), c.owner, c.owner), 0);
    perms(file, c.mode);
    const std::string before = file_text(file);
    struct stat old {};
    ASSERT_EQ(::stat(file.c_str(), &old), 0);
    const ProcessResult r = run_process("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", worker_path(), "run",
                                                             "sanitizar", "--saida", file.string(), input.string()},
                                        {});
    EXPECT_EQ(r.code(), c.code) << r.err;
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_EQ(file_text(file) != before, c.written);
    EXPECT_EQ(now.st_ino == old.st_ino, c.same_file);
    EXPECT_EQ(now.st_uid, c.owner);
    EXPECT_EQ(now.st_mode & 07777, c.mode);
    EXPECT_TRUE(qpdf_clean(file));
  }
  EXPECT_EQ(names_in(tmp / "aberta"), (std::vector<std::string>{"de-outro.pdf", "proprio.pdf", "so-leitura.pdf"}));
}

}  // namespace
