/*
 * Checks the operation table and the error texts against literal copies, so that a change of
 * order, name, bound or wording has to be made in both places. The loops cast the row index to the
 * enum, which makes the order of the rows part of what is tested. The signature rule has its own
 * test, because it depends on the position of the input as well as on the operation.
 */
#include "motor-protocol/motor_error.hpp"
#include "motor-protocol/operation.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::motor;

TEST(OperationTable, NamesBoundsAndPdfColumnInOrder) {
  struct Row {
    std::string_view name;
    std::size_t fewest, most;
    bool pdf;
    bool parts = false;
  };
  // A new operation needs its row here at the same position as in the enum; a row put elsewhere
  // shifts the ones after it and fails them too.
  const Row rows[] = {
      {"marcas", 1, 3, true},
      {"tirar-marcas", 1, 1, true},
      {"oculto", 1, 1, false},
      {"sanitizar", 1, 1, true},
      {"localizar", 1, 1, false},
      {"tarjar", 1, 1, true},
      {"auditar", 1, 1, false},
      {"juntar", 2, 100, true},
      {"inverter", 1, 1, true},
      {"substituir", 2, 2, true},
      {"rotulos", 1, 1, true},
      {"caixa", 1, 1, true},
      {"criar", 1, 1, true},
      {"recursos", 0, 0, false},
      {"blocos-de-texto", 1, 1, false},
      {"editar-texto", 1, 1, true},
      {"fonte-do-documento", 1, 3, false},
      {"ler-area", 1, 4, false},
      {"aplicar-texto", 1, 1, false},
      {"reconhecer-fontes", 1, 2, false},
      {"preencher-formulario", 1, 1, true},
      {"assinaturas", 1, 1, false},
      {"converter-pdfa", 1, 1, true},
      {"verificar-pdfa", 1, 1, false},
      {"extrair-paginas", 1, 1, true, true},
      {"dividir-pdf", 1, 1, true, true},
      {"proteger-com-senha", 1, 1, true},
      {"tirar-senha", 1, 1, true},
      {"compactar", 1, 1, true},
      {"links", 1, 1, false},
      {"editar-links", 1, 1, true},
      {"achatar", 1, 1, true},
      {"corrigir-linhas-finas", 1, 1, true},
      {"acessibilidade", 1, 1, false},
      {"marcar-acessibilidade", 1, 1, true},
      {"preparar-formulario", 1, 1, true},
      {"objetos", 1, 1, false},
      {"editar-objetos", 1, 100, true},
      {"converter-cores", 1, 1, true},
      {"comentarios", 1, 1, false},
      {"editar-comentarios", 1, 2, true},
      {"importar-dados", 2, 2, true},
      {"direitos-de-uso", 2, 2, false},
  };
  // Has to be an ASSERT: the loop indexes rows up to operation_count, and a shorter list would be
  // read past its end.
  ASSERT_EQ(std::size(rows), operation_count);
  for (std::size_t i = 0; i < operation_count; ++i) {
    const auto op = static_cast<Operation>(i);
    EXPECT_EQ(operation_name(op), rows[i].name);
    // Also proves the names unique, since the lookup returns the first match and a repeated name
    // would give the earlier operation.
    EXPECT_EQ(operation_by_name(rows[i].name), op);
    EXPECT_EQ(operation_input_bounds(op).fewest, rows[i].fewest) << rows[i].name;
    EXPECT_EQ(operation_input_bounds(op).most, rows[i].most) << rows[i].name;
    EXPECT_EQ(operation_answers_pdf(op), rows[i].pdf) << rows[i].name;
    EXPECT_EQ(operation_answers_parts(op), rows[i].parts) << rows[i].name;
    // From index 21, "assinaturas", onwards each operation must check its first input. Rows below
    // that are let through whatever they answer, because the exceptions for the first input lie
    // among them, the last being "reconhecer-fontes" at 19.
    EXPECT_TRUE(operation_checks_pdf_signature(op, 0) || i < 21) << rows[i].name;
  }
  // Names are neither folded nor trimmed, unlike the export format names.
  EXPECT_EQ(operation_by_name("JUNTAR"), std::nullopt);
  EXPECT_EQ(operation_by_name(" juntar"), std::nullopt);
}

TEST(OperationTable, PdfSignatureColumn) {
  EXPECT_TRUE(operation_checks_pdf_signature(Operation::Marcas, 0));
  // The files after the first one of marcas need not be PDFs.
  EXPECT_FALSE(operation_checks_pdf_signature(Operation::Marcas, 1));
  // juntar has no case of its own in the switch, so a late position is checked like the first.
  EXPECT_TRUE(operation_checks_pdf_signature(Operation::Juntar, 7));
  EXPECT_TRUE(operation_checks_pdf_signature(Operation::ImportarDados, 0));
  EXPECT_FALSE(operation_checks_pdf_signature(Operation::ImportarDados, 1));
  // These exempt even their first input, while the operations above exempt only later ones.
  for (Operation op : {Operation::Criar, Operation::FonteDoDocumento, Operation::LerArea, Operation::AplicarTexto,
                       Operation::ReconhecerFontes}) {
    EXPECT_FALSE(operation_checks_pdf_signature(op, 0));
  }
}

TEST(MotorError, CodesAndTexts) {
  struct Row {
    MotorErrorKind kind;
    std::string_view code;
    std::string_view line;  // with the message "m" where the kind has one
  };
  // The rows follow the numeric values of the kinds, which the loop compares with the index. The
  // line is the code, then ": ", then the text, the shape that read_refusal_line splits again.
  const Row rows[] = {
      {MotorErrorKind::NaoEPdf, "nao-e-pdf", "nao-e-pdf: isso não é um PDF"},
      {MotorErrorKind::GrandeDemais, "grande-demais", "grande-demais: o PDF passa de 200 MB"},
      {MotorErrorKind::Senha, "senha", "senha: o PDF está protegido por senha"},
      {MotorErrorKind::NaoPermitido, "nao-permitido",
       "nao-permitido: as permissões do PDF não deixam copiar o texto e as imagens"},
      {MotorErrorKind::Ilegivel, "ilegivel", "ilegivel: não deu para ler o PDF: m"},
      {MotorErrorKind::Falhou, "falhou", "falhou: o motor falhou: m"},
      {MotorErrorKind::Opcoes, "opcoes", "opcoes: m"},
      {MotorErrorKind::Edicao, "edicao", "edicao: o motor recusou a mudança: m"},
      {MotorErrorKind::Assinado, "assinado", "assinado: o PDF tem assinatura digital, e a mudança a invalidaria"},
      {MotorErrorKind::Nada, "nada", "nada: m"},
      {MotorErrorKind::Formato, "formato", "formato: m: este tipo de arquivo não vira PDF"},
      {MotorErrorKind::SemLibreoffice, "sem-libreoffice",
       "sem-libreoffice: Word, Excel e PowerPoint viram PDF pelo LibreOffice, que não está instalado"},
      {MotorErrorKind::SoNoApp, "so-no-app", "so-no-app: Word, Excel e PowerPoint viram PDF só no app de computador"},
  };
  ASSERT_EQ(std::size(rows), 13u);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(rows[i].kind), i);
    EXPECT_EQ(motor_error_code(rows[i].kind), rows[i].code);
    // Each kind is given "m", so this shows both where the message goes and which kinds leave it
    // out: senha prints only its fixed text, while formato puts the message before its own words.
    EXPECT_EQ(motor_error_line(motor_error(rows[i].kind, "m")), rows[i].line);
  }
  // Kinds without a message drop one given to them.
  EXPECT_EQ(motor_error(MotorErrorKind::Senha, "x").message, "");
  // Compares the whole error, so option_error must set the kind and keep the message unchanged,
  // with its inner colon.
  EXPECT_EQ(option_error("linhas: falta a lista"), (MotorError{MotorErrorKind::Opcoes, "linhas: falta a lista"}));
}

}  // namespace
