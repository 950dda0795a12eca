// The export form's spreadsheet over the real engine worker: a ruled table
// of five columns (a bold header, amounts in reais, percentages, dates, a
// balance with its D mark and whole numbers) made by python3-openpyxl and
// printed to PDF by LibreOffice Calc is opened in the page and exported as
// "xlsx". The saved workbook is judged by unzip and xmllint and read back by
// python3-openpyxl: every cell's value, type and number format, the bold
// header and the frozen first row. A document whose permissions forbid
// copying is refused in the worker's words, and nothing is saved.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { MOTOR, editorComMotor } from './motor-vivo.mjs';

const PY = '/usr/bin/python3';
const PROGRAMAS = ['soffice', 'qpdf', 'unzip', 'xmllint'];
// The source workbooks of the engine's own spreadsheet tests.
const FONTES = new URL('../../libs/tolvanesk-motor/tests/planilha_fixtures.py', import.meta.url).pathname;

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = PROGRAMAS.filter((p) => spawnSync('which', [p]).status !== 0);
  if (spawnSync(PY, ['-c', 'import openpyxl']).status !== 0) falta.push('python3-openpyxl');
  const motivo = falta.length ? `missing ${falta.join(', ')}` : !existsSync(MOTOR) ? `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)` : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

// Sheet names, then per sheet its freeze pane and every cell as
// [value, type, number format, bold], as JSON (dates in ISO form).
const LER_XLSX = `
import sys, json, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
def valor(v):
    return v.isoformat() if isinstance(v, datetime.datetime) else v
print(json.dumps({"folhas": wb.sheetnames, "congelado": [ws.freeze_panes for ws in wb],
                  "celulas": [[[[valor(c.value), c.data_type, c.number_format, bool(c.font.b)] for c in row]
                               for row in ws.iter_rows()] for ws in wb]}))
`;

const REAIS = '"R$ "#,##0.00';
const texto = (t, negrito = false) => [t, 's', 'General', negrito];
const ESPERADO = [
  ['Conta', 'Valor', 'Taxa', 'Data', 'Saldo'].map((t) => texto(t, true)),
  [texto('Aluguel'), [1234.56, 'n', REAIS, false], [0.055, 'n', '0.0%', false], ['2024-03-11T00:00:00', 'd', 'dd/mm/yyyy', false], [-1234.56, 'n', '#,##0.00', false]],
  [texto('Multa'), [-99.9, 'n', REAIS, false], [0.125, 'n', '0.0%', false], ['2024-03-12T00:00:00', 'd', 'dd/mm/yyyy', false], [250, 'n', 'General', false]],
  [texto('Juros'), [10, 'n', REAIS, false], [0.005, 'n', '0.0%', false], ['2024-03-13T00:00:00', 'd', 'dd/mm/yyyy', false], [42, 'n', 'General', false]],
];

describe.skipIf(motivo)('the spreadsheet export over the engine worker', () => {
  let trabalho, pdf;
  let p, erros, pasta, salvar, ferramenta, agir, abrir, fechar;

  beforeAll(async () => {
    trabalho = mkdtempSync(join(tmpdir(), 'tolvanesk-planilha-'));
    execFileSync(PY, [FONTES, trabalho]);
    execFileSync('soffice', ['--headless', `-env:UserInstallation=file://${trabalho}/perfil`, '--convert-to', 'pdf', '--outdir', trabalho, join(trabalho, 'ruled.xlsx')], { timeout: 240000, stdio: 'ignore' });
    pdf = join(trabalho, 'ruled.pdf');
    expect(existsSync(pdf)).toBe(true);
    ({ p, erros, pasta, salvar, ferramenta, agir, abrir, fechar } = await editorComMotor(pdf, 'contas.pdf'));
  }, 300000);

  afterAll(async () => {
    await fechar?.();
    if (trabalho) rmSync(trabalho, { recursive: true, force: true });
  });

  const exportados = () => readdirSync(pasta).filter((n) => n.startsWith('exportado-'));

  async function exportarPlanilha() {
    await ferramenta('exportar');
    await p.selectOption('[data-testid=campo-formato]', 'xlsx');
    return agir('exportar');
  }

  it('saves a workbook whose cells, formats and bold header openpyxl reads as the source had them', async () => {
    const dito = await exportarPlanilha();
    expect(dito).toMatch(/^Exportado: exportado-\d+\.xlsx$/);
    const arquivo = join(pasta, dito.slice('Exportado: '.length));
    const teste = spawnSync('unzip', ['-t', arquivo], { encoding: 'utf8' });
    expect(teste.status, teste.stdout + teste.stderr).toBe(0);
    const partes = execFileSync('unzip', ['-Z1', arquivo], { encoding: 'utf8' }).split('\n').filter((n) => /\.(xml|rels)$/.test(n));
    expect(partes).toContain('xl/worksheets/sheet1.xml');
    for (const nome of partes) {
      const xml = execFileSync('unzip', ['-p', arquivo, nome.replace(/[[\]*?]/g, '\\$&')]);
      const lint = spawnSync('xmllint', ['--noout', '-'], { input: xml, encoding: 'utf8' });
      expect(lint.status, `${nome}: ${lint.stderr}`).toBe(0);
    }
    const lido = JSON.parse(execFileSync(PY, ['-c', LER_XLSX, arquivo], { encoding: 'utf8' }));
    expect(lido.folhas).toEqual(['Tabela 1 (p. 1)']);
    expect(lido.congelado).toEqual(['A2']);
    expect(lido.celulas[0]).toEqual(ESPERADO);
    expect(erros).toEqual([]);
  });

  it('a document whose permissions forbid copying is refused in the worker words, and nothing is saved', async () => {
    const fechado = join(trabalho, 'fechado.pdf');
    execFileSync('qpdf', ['--encrypt', '', 'dono', '256', '--extract=n', '--', pdf, fechado]);
    await abrir(fechado, 'fechado.pdf');
    const antes = await salvar();
    const ja = exportados();
    expect(await exportarPlanilha()).toBe('as permissões do PDF não deixam copiar o texto e as imagens');
    expect(exportados()).toEqual(ja);
    expect(readFileSync(await salvar()).equals(readFileSync(antes))).toBe(true);
    expect(erros).toEqual([]);
  });
});
