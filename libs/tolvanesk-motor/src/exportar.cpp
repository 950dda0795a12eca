/*
 * Turns one PDF into an office, web or spreadsheet file, or into one JSON line of detected tables
 * per page, and words the report of the pages such a file leaves out. Both roads check the bytes,
 * open a session on them, find the document there and ask whether it may be copied before a page
 * is read; the first failure ends the run. The conversion then parts by format, and each branch
 * ends in the same record: the bytes and up to three lists of pages. Those lists stay ascending
 * and count from 0 until the report adds one to each number.
 */
#include "tolvanesk-motor/export_task.hpp"

#include "funcoes/avisos.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/sessao.hpp"
#include "planilha/planilha.hpp"

#include "engine/export_document.hpp"
#include "export/docx.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <new>

namespace tolvanesk::motor {

namespace {

namespace engine = varnosta::engine;
namespace exports = varnosta::exports;

// The incomplete pages a note names one by one; the others are counted.
constexpr std::size_t max_named_pages = 10;

// Whatever a writer refuses comes out as `falhou` carrying the writer's own message, so the kind
// of the writer's error is not passed on.
MotorError writer_failed(exports::ExportError e) { return motor_error(MotorErrorKind::Falhou, std::move(e.message)); }

MotorResult<std::vector<std::uint8_t>> written(exports::ExportBytes bytes) {
  if (!bytes) return std::unexpected(writer_failed(std::move(bytes.error())));
  return std::move(*bytes);
}

// The refusals every export makes of the bytes themselves, before any copy
// of them is made.
MotorResult<void> check_export_input(ByteView pdf) {
  // The size is compared before the bytes are looked at, and a file of exactly the limit still
  // passes. An empty view passes this test too and is refused by the signature test below.
  if (pdf.size() > max_input_bytes) return std::unexpected(motor_error(MotorErrorKind::GrandeDemais));
  if (!has_pdf_signature(pdf)) return std::unexpected(motor_error(MotorErrorKind::NaoEPdf));
  return {};
}

// The bytes of a caller that lends a view only, in a buffer of their own.
SharedFile copied(ByteView pdf) { return std::make_shared<const std::vector<std::uint8_t>>(pdf.begin(), pdf.end()); }

// The refusals every export makes before reading a page; the document is
// opened from the buffer itself.
MotorResult<OpenedInput> open_for_export(SharedFile pdf, std::string_view name) {
  // Callers that hold only a view have made this check already, before copying; a shared buffer
  // arrives here unchecked, so it is made again. The pointer is dereferenced, so it must not be
  // null: run_export turns a null buffer away first.
  if (auto checked = check_export_input(*pdf); !checked) return std::unexpected(std::move(checked.error()));
  auto opened = open_shared_input_document(std::move(pdf), name);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto found = find_session_document(*opened);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!engine::document_allows_copying(**found)) return std::unexpected(motor_error(MotorErrorKind::NaoPermitido));
  // The opened input goes back, not the document found in it: the caller has to keep it alive for
  // as long as it reads the document, and looks the document up again.
  return opened;
}

// Two ascending lists of pages as one.
std::vector<std::uint32_t> joined_pages(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b) {
  std::vector<std::uint32_t> pages;
  // Both lists must be ascending for std::set_union. A page in both comes out once: {0, 3} and {3,
  // 5} give {0, 3, 5}.
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(pages));
  return pages;
}

// The file a writer made, with the pages its records hold only in part.
MotorResult<ExportedFile> with_pages(MotorResult<std::vector<std::uint8_t>> bytes,
                                     std::vector<std::uint32_t> incomplete_pages) {
  // A failed writer's error goes on alone and the page list is dropped with it. On success the
  // picture and unreadable lists start empty, and the caller fills what it knows.
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return ExportedFile{std::move(*bytes), std::move(incomplete_pages), {}, {}};
}

MotorResult<ExportedFile> convert(SharedFile pdf, const ExportJob& job,
                                  const varnosta::packages::ZipEntryWriter& write_entry) {
  auto opened = open_for_export(std::move(pdf), job.name);
  if (!opened) return std::unexpected(std::move(opened.error()));
  // Dereferenced without a test because open_for_export has just found the same document.
  // `document` refers into the session that `opened` holds, so `opened` has to stay in scope to
  // the end of the conversion.
  const engine::SessionDocument& document = **find_session_document(*opened);
  // The requested language is checked as the document's own Lang is: a tag
  // the writers would refuse leaves the export to the document's language.
  std::optional<std::string> requested;
  // A tag that is refused leaves `requested` empty, exactly as if the job had named no language.
  // The string is declared outside the `if` because `language` below is only a view of it.
  if (job.language) requested = exports::valid_language_tag(base::trim_white_space(*job.language));
  const std::optional<std::string_view> language =
      requested ? std::optional<std::string_view>(*requested) : std::nullopt;
  switch (job.format) {
    case ExportFormat::Excel: {
      // Collected without images, unlike the Word and HTML branch below: the workbook could not
      // hold them.
      const engine::CollectedObjects objects = engine::collect_document_objects(document, false, 0);
      // Fits the ZIP writer to the narrower call the workbook makes, its last argument fixed at
      // true. The lambda holds `write_entry` by reference, which is enough because the adder is
      // used only inside this call. An empty writer is not wrapped; the default adder takes its
      // place.
      const planilha::ZipEntryAdder add =
          write_entry ? planilha::ZipEntryAdder([&write_entry](varnosta::packages::ZipArchiveWriter& archive,
                                                               std::string_view name, std::span<const std::uint8_t> bytes) {
            return write_entry(archive, name, bytes, true);
          })
                      : planilha::default_zip_entry_adder();
      auto workbook = export_tables_xlsx(objects.pages, output_file_name(document), language, add);
      if (!workbook) return workbook;
      // The pages the reader held only in part, and those a worksheet cut.
      workbook->incomplete_pages = joined_pages(objects.flagged_pages, workbook->incomplete_pages);
      // A workbook holds text alone: a page that is only pictures gives it nothing.
      workbook->picture_pages = objects.picture_pages;
      workbook->unreadable_pages = objects.unreadable_pages;
      return workbook;
    }
    case ExportFormat::Word:
    case ExportFormat::Html:
      // The document's own language wins over the job's. This branch runs only when the job gave a
      // usable tag and the document declares none; a job asking for "pt-BR" on a document that
      // declares "en" falls through to the general export below.
      if (language && !engine::document_initial_view(document).language) {
        // The records export_document would read, images included, with
        // the pages they hold only in part.
        engine::CollectedObjects objects = engine::collect_document_objects(document, true, 536870912);
        const std::string title = engine::export_title(document);
        std::vector<std::uint32_t> left_out;  // pictures a Word document could not carry
        // Only the Word writer is given `left_out`; for HTML it stays empty and the union below is
        // just the flagged pages. The writer has to run before that union, since it fills the list
        // while it writes.
        auto bytes = written(job.format == ExportFormat::Word
                                 ? exports::write_docx(objects.pages, title, language, write_entry, &left_out)
                                 : exports::write_html(objects.pages, title, 0, language));
        auto file = with_pages(std::move(bytes), joined_pages(objects.flagged_pages, left_out));
        // The picture list is left empty here: these formats carry the images, so a scanned page
        // is not lost from them.
        if (file) file->unreadable_pages = std::move(objects.unreadable_pages);
        return file;
      }
      break;
    default:
      break;
  }
  // Reached by the formats without a case above, and by Word and HTML when no language has to be
  // put in. The engine collects the pages itself here and returns the page lists with the bytes.
  auto exported = engine::export_document(document, export_document_kind(job.format), write_entry);
  if (!exported) return std::unexpected(writer_failed(std::move(exported.error())));
  return ExportedFile{std::move(exported->bytes), std::move(exported->flagged_pages),
                      std::move(exported->picture_pages), std::move(exported->unreadable_pages)};
}

MotorResult<std::vector<std::string>> detect(ByteView pdf, std::string_view name) {
  // Checked on the borrowed view first, so that a file that is too big or not a PDF is refused
  // before `copied` duplicates it.
  if (auto checked = check_export_input(pdf); !checked) return std::unexpected(std::move(checked.error()));
  auto opened = open_for_export(copied(pdf), name);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const engine::SessionDocument& document = **find_session_document(*opened);
  const engine::CollectedObjects objects = engine::collect_document_objects(document, false, 0);
  // Worked out over all the pages together before the loop, and then read by page index, so it has
  // to hold one entry for each page.
  const std::vector<std::vector<bool>> flags = running_text_flags(objects.pages);
  std::vector<std::string> lines;
  for (std::size_t p = 0; p < objects.pages.size(); ++p) {
    // The index counts from 0 and the printed page number from 1, hence p + 1.
    lines.push_back(planilha::page_tables_json(planilha::detect_tables(objects.pages[p], flags[p]), p + 1));
  }
  return lines;
}

}  // namespace

MotorResult<std::vector<std::string>> run_table_detection(ByteView pdf, std::string_view name) {
  try {
    return detect(pdf, name);
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the catch-all, since handlers are tried in order: otherwise
    // running out of memory would be reported as an ordinary `falhou`.
    throw;
  } catch (...) {
    return std::unexpected(motor_error(MotorErrorKind::Falhou, unexpected_engine_error(std::current_exception())));
  }
}

MotorResult<ExportedFile> run_export(ByteView pdf, const ExportJob& job,
                                     const varnosta::packages::ZipEntryWriter& write_entry) {
  // Runs on the caller's view, before the copy, so a refused file costs no second buffer.
  if (auto checked = check_export_input(pdf); !checked) return std::unexpected(std::move(checked.error()));
  try {
    return convert(copied(pdf), job, write_entry);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return std::unexpected(motor_error(MotorErrorKind::Falhou, unexpected_engine_error(std::current_exception())));
  }
}

MotorResult<ExportedFile> run_export(SharedFile pdf, const ExportJob& job,
                                     const varnosta::packages::ZipEntryWriter& write_entry) {
  // A null buffer counts as an empty file. Naming ByteView picks the other overload, whose checks
  // refuse it as not being a PDF, and keeps convert from dereferencing null.
  if (!pdf) return run_export(ByteView{}, job, write_entry);
  try {
    return convert(std::move(pdf), job, write_entry);
  } catch (const std::bad_alloc&) {
    // Running out of memory ends the worker; its caller sees the crash.
    throw;
  } catch (...) {
    return std::unexpected(motor_error(MotorErrorKind::Falhou, unexpected_engine_error(std::current_exception())));
  }
}

// Notes are added in a fixed order: picture pages, unreadable pages, incomplete pages. A list that
// is empty adds neither its key nor its note.
std::string export_report(const ExportedFile& file) {
  if (file.incomplete_pages.empty() && file.picture_pages.empty() && file.unreadable_pages.empty()) return "{}";
  // The page numbers from 1, and the pages as a sentence names them ("da
  // página 2", "das páginas 1, 2 e 3", "das páginas 1, …, 10 e de mais 4").
  const auto numbered = [](std::span<const std::uint32_t> list) {
    Json numbers = Json::array();
    std::vector<std::string> named;
    for (const std::uint32_t page : list) {
      // Widened to 64 bits before the addition, so that the highest 32-bit index cannot wrap to 0.
      // The array takes every page, while `named` stops at ten.
      numbers.push_back(std::uint64_t{page} + 1);
      if (named.size() < max_named_pages) named.push_back(std::to_string(std::uint64_t{page} + 1));
    }
    const std::size_t count = list.size();
    std::string pages;
    // The list must not be empty: with no pages the second branch would read the last name of an
    // empty vector. Each call below comes after a test for that.
    if (count == 1) {
      pages = "da página " + named.front();
    } else if (count <= max_named_pages) {
      pages = "das páginas " + fmt::format("{}", fmt::join(named.begin(), named.end() - 1, ", ")) + " e " + named.back();
    } else {
      // With 14 pages `named` holds ten, so the sentence ends in 14 - 10 = 4 more; with 11 it ends
      // in 1.
      pages = fmt::format("das páginas {} e de mais {}", fmt::join(named, ", "), count - named.size());
    }
    return std::pair{std::move(numbers), std::move(pages)};
  };
  Json report = Json::object();
  if (!file.picture_pages.empty()) {
    auto [numbers, pages] = numbered(file.picture_pages);
    report["paginas_so_imagem"] = std::move(numbers);
    add_aviso(report, aviso("Nada " + pages +
                            " está no arquivo exportado: " + (file.picture_pages.size() == 1 ? "ela é" : "elas são") +
                            " só imagem (uma digitalização sem texto reconhecido), e este formato leva só o texto. "
                            "Use \"Digitalizar e OCR\" antes de exportar, ou exporte para o Word, o PowerPoint ou o HTML, "
                            "que levam as imagens."));
  }
  if (!file.unreadable_pages.empty()) {
    auto [numbers, pages] = numbered(file.unreadable_pages);
    report["paginas_sem_texto_legivel"] = std::move(numbers);
    add_aviso(report, aviso("O texto " + pages +
                            " não está no arquivo exportado: o PDF não diz que letras a fonte desse texto desenha "
                            "(falta o mapa de caracteres dela). Use \"Digitalizar e OCR\" para reconhecer o texto "
                            "como ele aparece na página."));
  }
  // Returns here because `numbered` needs at least one page, and the file may have only picture or
  // unreadable pages to report.
  if (file.incomplete_pages.empty()) return json_text(report);
  auto [numbers, pages] = numbered(file.incomplete_pages);
  report["paginas_incompletas"] = std::move(numbers);
  add_aviso(report, aviso("Parte do conteúdo " + pages +
                          " ficou de fora do arquivo exportado, por passar dos limites de leitura da exportação "
                          "(formulários demais ou aninhados fundo demais, texto ou imagens grandes demais, imagens demais para "
                          "um documento do Word, linhas demais para uma planilha), por estar danificado ou por trazer imagens que a "
                          "exportação não sabe escrever (JPEG 2000, cores especiais)."));
  return json_text(report);
}

}  // namespace tolvanesk::motor
