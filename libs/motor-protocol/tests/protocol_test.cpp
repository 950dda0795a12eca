#include "motor-protocol/protocol.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace tolvanesk::motor;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> raw_header(std::string_view json, std::optional<std::uint32_t> length = std::nullopt) {
  std::vector<std::uint8_t> out(4);
  const std::uint32_t n = length.value_or(static_cast<std::uint32_t>(json.size()));
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  out.insert(out.end(), json.begin(), json.end());
  return out;
}

// Reads a request from memory and counts what the reader was asked for.
struct Stream {
  std::vector<std::uint8_t> data;
  std::size_t at = 0;
  std::uint64_t asked = 0;
  bool fail_after_header = false;

  std::expected<WorkerRequest, WorkerRequestError> read() {
    return read_worker_request([this](std::uint8_t* out, std::size_t n) -> std::optional<std::size_t> {
      asked += n;
      if (fail_after_header && at >= 4) return std::nullopt;
      const std::size_t k = std::min(n, data.size() - at);
      std::memcpy(out, data.data() + at, k);
      at += k;
      return k;
    });
  }
};

TEST(WorkerRequest, RoundTrip) {
  const std::vector<std::uint64_t> sizes = {3, 0, 2};
  Stream s{encode_worker_request("juntar", R"({"a":"\"é"})", sizes).value()};
  for (char c : std::string_view("abcde")) s.data.push_back(static_cast<std::uint8_t>(c));
  auto r = s.read();
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->operation, Operation::Juntar);
  EXPECT_EQ(r->options_text, R"({"a":"\"é"})");
  EXPECT_EQ(r->sizes, sizes);
  const auto inputs = r->inputs();
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(std::string(inputs[0].begin(), inputs[0].end()), "abc");
  EXPECT_TRUE(inputs[1].empty());
  EXPECT_EQ(std::string(inputs[2].begin(), inputs[2].end()), "de");
}

TEST(WorkerRequest, ExportRoundTripAndMalformedHeaders) {
  const ExportJob job{ExportFormat::Markdown, "a/relatório.pdf", "pt-BR"};
  Stream s{encode_export_request(job, 3).value()};
  for (char c : std::string_view("pdf")) s.data.push_back(static_cast<std::uint8_t>(c));
  auto r = s.read();
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_TRUE(r->export_job);
  EXPECT_EQ(*r->export_job, job);
  ASSERT_EQ(r->inputs().size(), 1u);
  EXPECT_EQ(std::string(r->inputs()[0].begin(), r->inputs()[0].end()), "pdf");
  Stream sem_idioma{encode_export_request({ExportFormat::Excel, "", std::nullopt}, 0).value()};
  r = sem_idioma.read();
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->export_job->format, ExportFormat::Excel);
  EXPECT_FALSE(r->export_job->language);
  const std::pair<const char*, const char*> ruins[] = {
      {R"({"exportar":"pdf","tamanhos":[0]})", "formato desconhecido"},
      {R"({"exportar":1,"tamanhos":[0]})", "\"exportar\" precisa ser texto"},
      {R"({"exportar":"md","nome":3,"tamanhos":[0]})", "\"nome\" precisa ser texto"},
      {R"({"exportar":"md","idioma":[],"tamanhos":[0]})", "\"idioma\" precisa ser texto"},
      {R"({"exportar":"md","tamanhos":[0,0]})", "uma exportação leva um PDF"},
      {R"({"exportar":"md"})", "uma exportação leva um PDF"},
  };
  for (const auto& [cabeca, motivo] : ruins) {
    Stream m{raw_header(cabeca)};
    r = m.read();
    ASSERT_FALSE(r) << cabeca;
    EXPECT_TRUE(r.error().malformed) << cabeca;
    EXPECT_EQ(r.error().text, motivo);
  }
  // The size limit holds for an export too, before any byte of the PDF.
  Stream big{raw_header(R"({"exportar":"docx","tamanhos":[209715201]})")};
  r = big.read();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "grande-demais: o PDF passa de 200 MB");
}

TEST(WorkerRequest, CountAndSizesComeBeforeAnyFileByte) {
  // 101 sizes are refused on their count, before the list is read (its last
  // entry would make the header malformed).
  std::string many = R"({"operacao":"juntar","tamanhos":[)";
  for (int i = 0; i < 100; ++i) many += "0,";
  many += "-1]}";
  Stream count{raw_header(many)};
  auto r = count.read();
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().malformed);
  EXPECT_EQ(r.error().text, "opcoes: de 1 a 100 PDFs por pedido");
  // An input over 200 MiB: refused having read the header only.
  Stream big{raw_header(R"({"operacao":"oculto","tamanhos":[209715201]})")};
  big.data.resize(big.data.size() + 1000, 'x');
  r = big.read();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "grande-demais: o PDF passa de 200 MB");
  EXPECT_EQ(big.at, big.data.size() - 1000);
}

TEST(WorkerRequest, HeaderLimit) {
  EXPECT_EQ(max_worker_header_bytes, 2 * max_options_bytes + 65536);
  // A length over the limit is refused without reading further.
  Stream over{raw_header(R"({"operacao":"recursos","tamanhos":[]})", max_worker_header_bytes + 1)};
  auto r = over.read();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().malformed);
  EXPECT_EQ(r.error().text, "cabeçalho grande demais");
  EXPECT_EQ(over.asked, 4u);
  // The largest options text, escaped at every character, still fits.
  const std::string options(max_options_bytes, '"');
  auto encoded = encode_worker_request("recursos", options, {});
  ASSERT_TRUE(encoded);
  EXPECT_LE(encoded->size() - 4, max_worker_header_bytes);
  Stream full{std::move(*encoded)};
  r = full.read();
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(r->options_text.size(), max_options_bytes);
  // One byte more is refused by the encoder and by the reader.
  auto refused = encode_worker_request("recursos", options + "x", {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(motor_error_line(refused.error()), "opcoes: as opções passam de 16 MB");
  nlohmann::json h = {{"operacao", "recursos"}, {"opcoes", std::string(max_options_bytes + 1, ' ')}, {"tamanhos", nlohmann::json::array()}};
  Stream long_options{raw_header(h.dump())};
  r = long_options.read();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "opcoes: as opções passam de 16 MB");
}

TEST(WorkerRequest, BodyFaults) {
  const auto with_body = [](std::string_view op, std::vector<std::uint64_t> sizes, std::string_view body) {
    Stream s{encode_worker_request(op, "", sizes).value()};
    s.data.insert(s.data.end(), body.begin(), body.end());
    auto r = s.read();
    return r ? std::string("aceito") : r.error().text;
  };
  EXPECT_EQ(with_body("oculto", {5}, "%PDF"), "opcoes: os tamanhos não batem com o corpo");
  EXPECT_EQ(with_body("oculto", {4}, "%PDF-"), "opcoes: os tamanhos não batem com o corpo");
  // Each file is read on its own: the body ends inside the second, or
  // before the third.
  EXPECT_EQ(with_body("juntar", {3, 4}, "abcde"), "opcoes: os tamanhos não batem com o corpo");
  EXPECT_EQ(with_body("juntar", {3, 2, 1}, "abcde"), "opcoes: os tamanhos não batem com o corpo");
  EXPECT_EQ(with_body("juntar", {3, 2}, "abcde"), "aceito");
  EXPECT_EQ(with_body("recursos", {}, "x"), "opcoes: de 1 a 100 PDFs por pedido");
  EXPECT_EQ(with_body("recursos", {}, ""), "aceito");
  EXPECT_EQ(with_body("JUNTAR", {}, ""), "opcoes: operação desconhecida");
  // A read error is a malformed request, not a short body.
  Stream failing{encode_worker_request("oculto", "", std::vector<std::uint64_t>{5}).value()};
  failing.data.insert(failing.data.end(), 5, '%');
  failing.fail_after_header = true;
  auto r = failing.read();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().malformed);
}

// A file long enough that its buffer is mapped ahead of the reads, on a
// thread of its own: its bytes come whole through reads of odd lengths, one
// that ends inside it is refused as any short body, and a length far past
// what comes leaves the rest of its room unmapped (a little ahead of the
// reads at most).
TEST(WorkerRequest, LongFilesMappedAheadOfTheReads) {
  constexpr std::size_t mib = std::size_t{1} << 20;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t size = 21 * mib + 3;
  std::vector<std::uint8_t> file(size);
  for (std::size_t i = 0; i < size; ++i) file[i] = static_cast<std::uint8_t>((i * 131) >> 3);
  // A request for one file of the declared size holding the first `sent`
  // bytes of `file`, read at most `piece` bytes a call. Each read into the
  // file's buffer also notes whether any page of its room 32 MiB or more
  // past the read's end is mapped.
  struct Outcome {
    std::expected<WorkerRequest, WorkerRequestError> request;
    bool mapped_far_ahead = false;
  };
  const auto read = [&](std::uint64_t declared, std::size_t sent, std::size_t piece) {
    std::vector<std::uint8_t> data =
        encode_worker_request("oculto", "", std::vector<std::uint64_t>{declared}).value();
    const std::size_t header = data.size();
    data.insert(data.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(sent));
    std::size_t at = 0;
    bool far = false;
    auto request =
        read_worker_request([&](std::uint8_t* out, std::size_t n) -> std::optional<std::size_t> {
          if (at >= header) {
            const auto room_end = reinterpret_cast<std::uintptr_t>(out) +
                                  static_cast<std::uintptr_t>(declared - (at - header));
            const auto from =
                (reinterpret_cast<std::uintptr_t>(out) + n + 32 * mib + page - 1) / page * page;
            const auto to = room_end / page * page;
            if (to > from) {
              std::vector<unsigned char> in((to - from) / page);
              EXPECT_EQ(::mincore(reinterpret_cast<void*>(from), to - from, in.data()), 0);
              far = far ||
                    std::any_of(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; });
            }
          }
          const std::size_t k = std::min({n, piece, data.size() - at});
          std::memcpy(out, data.data() + at, k);
          at += k;
          return k;
        });
    return Outcome{std::move(request), far};
  };
  auto whole = read(size, size, 65537);
  ASSERT_TRUE(whole.request) << whole.request.error().text;
  ASSERT_EQ(whole.request->inputs().size(), 1u);
  const ByteView got = whole.request->inputs()[0];
  EXPECT_TRUE(std::equal(file.begin(), file.end(), got.begin(), got.end()));
  for (const auto& [declared, sent] :
       {std::pair<std::uint64_t, std::size_t>{size, 9 * mib}, {max_input_bytes, 6 * mib + 5}}) {
    SCOPED_TRACE(declared);
    const auto cut = read(declared, sent, mib - 1);
    ASSERT_FALSE(cut.request);
    EXPECT_EQ(cut.request.error().text, "opcoes: os tamanhos não batem com o corpo");
    EXPECT_FALSE(cut.mapped_far_ahead);
  }
}

TEST(RequestChecks, InputsInOrder) {
  const auto pdf = bytes("%PDF-1.7");
  const auto text = bytes("texto");
  const auto check = [](Operation op, std::vector<ByteView> inputs) {
    auto r = check_inputs(op, inputs);
    return r ? std::string("aceito") : motor_error_line(r.error());
  };
  EXPECT_EQ(check(Operation::Juntar, {text}), "opcoes: juntar recebe de 2 a 100 PDFs, não 1");
  EXPECT_EQ(check(Operation::Juntar, {pdf, text}), "nao-e-pdf: isso não é um PDF");
  EXPECT_EQ(check(Operation::Marcas, {pdf, text, text}), "aceito");
  EXPECT_EQ(check(Operation::Criar, {text}), "aceito");
  EXPECT_EQ(check(Operation::Recursos, {}), "aceito");
  std::vector<std::uint8_t> late(1024 + pdf.size(), ' ');
  std::copy(pdf.begin(), pdf.end(), late.begin() + 1024);
  EXPECT_FALSE(has_pdf_signature(late));
  late.erase(late.begin());
  EXPECT_TRUE(has_pdf_signature(late));
  EXPECT_FALSE(has_pdf_signature(bytes("%PDF")));
}

TEST(RequestChecks, Options) {
  const auto read = [](std::string_view text) {
    auto r = parse_options_text(text);
    return r ? r->dump() : motor_error_line(r.error());
  };
  EXPECT_EQ(read(""), "{}");
  EXPECT_EQ(read(" \u00a0\n"), "{}");
  EXPECT_EQ(read(R"({"a":[1]})"), R"({"a":[1]})");
  EXPECT_EQ(read("[]"), "opcoes: as opções precisam ser um objeto JSON");
  EXPECT_TRUE(read("{").starts_with("opcoes: as opções não são JSON: "));
  // The reader's fault never repeats the text it read: that may be a password.
  for (const char* text : {R"({"senha":"segredo\x"})", "{\"senha\":\"segredo\xff\"}", "{\"senha\":\"segredo\n\"}"}) {
    const std::string line = read(text);
    EXPECT_TRUE(line.starts_with("opcoes: as opções não são JSON: ")) << line;
    EXPECT_EQ(line.find("segredo"), std::string::npos) << line;
  }
  EXPECT_EQ(read(std::string(129, '[') + std::string(129, ']')),
            "opcoes: as opções não são JSON: arrays and objects nest deeper than 128 levels");
  EXPECT_EQ(read(std::string(max_options_bytes + 1, ' ')), "opcoes: as opções passam de 16 MB");
  EXPECT_TRUE(nests_deeper_than("[[[", 2));
  EXPECT_FALSE(nests_deeper_than(R"(["[[[", "\"[["])", 1));
}

TEST(Answer, FramingAndRefusalLines) {
  const auto pdf = bytes("%PDF-");
  const auto framed = frame_answer("{}", pdf);
  EXPECT_EQ(framed, bytes(std::string("\x02\x00\x00\x00{}%PDF-", 11)));
  auto a = read_answer(framed);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->report, "{}");
  EXPECT_EQ(std::string(a->pdf.begin(), a->pdf.end()), "%PDF-");
  EXPECT_TRUE(read_answer(frame_answer("{}", {}))->pdf.empty());
  // The head sent before the PDF bytes is the framing without them.
  EXPECT_EQ(answer_head("{}"), frame_answer("{}", {}));
  EXPECT_FALSE(read_answer(std::vector<std::uint8_t>(framed.begin(), framed.begin() + 5)));
  EXPECT_FALSE(read_answer(bytes("\x01")));

  auto line = read_refusal_line("opcoes: sem o PDF: de novo");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->kind, MotorErrorKind::Opcoes);
  EXPECT_EQ(line->text, "sem o PDF: de novo");
  EXPECT_EQ(read_refusal_line("so-no-app: x")->kind, MotorErrorKind::SoNoApp);
  for (std::string_view bad : {"", "opcoes", "opcoes:x", "Opcoes: x", "erro: x"}) EXPECT_FALSE(read_refusal_line(bad)) << bad;
}

}  // namespace
