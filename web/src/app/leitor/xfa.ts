// XFA forms filled in the page. The viewer writes what the person types
// into the AcroForm fields of the bytes it saves, and nothing else: an XFA
// form's data would keep the old values (viewers that draw XFA show those),
// a growing field would never be laid out again and a typed password would
// stay in the file. Before such bytes are saved or handed to any engine
// operation, the values the person changed go through the engine's fill
// road (`preencher-formulario`), which writes them into the form's data too.
import type { PDFDocument } from 'pdf-lib';

type PdfLib = typeof import('pdf-lib');

let carregada: Promise<PdfLib> | null = null;

/** pdf-lib, loaded the first time a form's fields are compared. */
function pdfLib(): Promise<PdfLib> {
  carregada ??= import('pdf-lib');
  return carregada;
}

/** One field for `preencher-formulario`: a text, a list's choices, a check box's state, or a radio group's on state. */
export type CampoPreenchido =
  | { readonly nome: string; readonly valor: string | readonly string[] | boolean }
  | { readonly nome: string; readonly estado: string | null };

/** The engine as the page calls it: one request, its report and its PDF. */
export type ChamarOMotorDoXfa = (
  operacao: string,
  opcoes: unknown,
  arquivos: readonly Uint8Array[],
) => Promise<{ relatorio: unknown; bytes: Uint8Array | null }>;

/** What the fill road gave: the bytes to go on with, and the engine's report when it ran. */
export interface ResultadoDoXfa {
  readonly bytes: Uint8Array;
  readonly relatorio: unknown;
  readonly preenchido: boolean;
}

async function abrir(bytes: Uint8Array): Promise<PDFDocument | null> {
  const { PDFDocument } = await pdfLib();
  try {
    return await PDFDocument.load(bytes, { ignoreEncryption: true, updateMetadata: false, throwOnInvalidObject: false });
  } catch {
    return null;
  }
}

/** Whether the document's form carries an XFA entry. */
export async function temXfa(doc: PDFDocument): Promise<boolean> {
  const { PDFDict, PDFName } = await pdfLib();
  const form = doc.catalog.lookup(PDFName.of('AcroForm'));
  return form instanceof PDFDict && form.has(PDFName.of('XFA'));
}

/** Every field's value as the fill road takes it, by fully qualified name. */
async function valoresDosCampos(doc: PDFDocument): Promise<Map<string, CampoPreenchido>> {
  const lib = await pdfLib();
  const out = new Map<string, CampoPreenchido>();
  let campos: ReturnType<ReturnType<PDFDocument['getForm']>['getFields']>;
  try {
    campos = doc.getForm().getFields();
  } catch {
    return out;
  }
  for (const c of campos) {
    const nome = c.getName();
    try {
      if (c instanceof lib.PDFTextField) out.set(nome, { nome, valor: c.getText() ?? '' });
      else if (c instanceof lib.PDFCheckBox) out.set(nome, { nome, valor: c.isChecked() });
      else if (c instanceof lib.PDFRadioGroup) out.set(nome, { nome, estado: c.getSelected() ?? null });
      else if (c instanceof lib.PDFOptionList) out.set(nome, { nome, valor: c.getSelected() });
      else if (c instanceof lib.PDFDropdown) {
        const escolhidos = c.getSelected();
        out.set(nome, { nome, valor: c.isMultiselect() ? escolhidos : (escolhidos[0] ?? '') });
      }
    } catch {
      // A field pdf-lib cannot read is left as the file has it.
    }
  }
  return out;
}

const mesmoValor = (a: CampoPreenchido, b: CampoPreenchido): boolean => JSON.stringify(a) === JSON.stringify(b);

/** The fields whose value the page changed: those of `depois` that differ from `antes`, in the order of the form. */
export async function camposMudados(antes: PDFDocument, depois: PDFDocument): Promise<CampoPreenchido[]> {
  const velhos = await valoresDosCampos(antes);
  const novos = await valoresDosCampos(depois);
  const mudados: CampoPreenchido[] = [];
  for (const [nome, valor] of novos) {
    const velho = velhos.get(nome);
    if (!velho || !mesmoValor(velho, valor)) mudados.push(valor);
  }
  return mudados;
}

/**
 * The page's bytes with the values the person typed carried into an XFA
 * form's data: `daPagina` (what the viewer saved) filled by the engine with
 * the fields that differ from `base` (the version the page opened). A
 * document without XFA, or one whose fields did not change, is answered as
 * it is. A refusal of the engine is thrown: the page must not save or go on
 * with bytes whose form data lost what was typed.
 */
export async function comOsValoresNoXfa(
  base: Uint8Array,
  daPagina: Uint8Array,
  chamar: ChamarOMotorDoXfa,
  nome: string,
): Promise<ResultadoDoXfa> {
  const igual: ResultadoDoXfa = { bytes: daPagina, relatorio: null, preenchido: false };
  const depois = await abrir(daPagina);
  if (!depois || !(await temXfa(depois))) return igual;
  const antes = await abrir(base);
  if (!antes) return igual;
  const campos = await camposMudados(antes, depois);
  if (campos.length === 0) return igual;
  const r = await chamar('preencher-formulario', { nome, campos }, [daPagina]);
  if (!r.bytes) throw new Error('o motor não devolveu o formulário preenchido');
  return { bytes: r.bytes, relatorio: r.relatorio, preenchido: true };
}
