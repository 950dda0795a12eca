// Font recognition in the editor page over the real engine worker: the
// page reads the fonts of pypdf's 002 from the file (characters, widths,
// descriptor, the letters it can draw) and the engine names a family of the
// editor's catalogue for each, judged against the fonts pdffonts lists on
// the page. The engine first asks for the letters' drawings; the page's
// drawings (the document's letters through pdf.js, the faces' through the
// browser) must look like the catalogue face as much as the FreeType
// drawings of tests/escaneado/assinaturas.py do.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { MOTOR, editorComMotor } from './motor-vivo.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const LOREM = join(CORPUS, 'pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf');
const PYTHON = '/usr/bin/python3';
const ASSINATURAS = new URL('../../tests/escaneado/assinaturas.py', import.meta.url).pathname;
// A drawing: 67 × 62 grey bytes.
const DESENHO = 67 * 62;

/** What tests/escaneado/assinaturas.py answers for the file, its drawings made by FreeType. */
function comFreetype(arquivo) {
  const pasta = mkdtempSync(join(tmpdir(), 'tolvanesk-assinaturas-'));
  try {
    return JSON.parse(execFileSync(PYTHON, [ASSINATURAS, MOTOR, pasta, '--desenhos', '--pdf', arquivo], { encoding: 'utf8', timeout: 300000 })).fontes;
  } finally {
    rmSync(pasta, { recursive: true, force: true });
  }
}

/** The two calls' drawings: exactly what the first asked, in its order, the ranges tiling the second's byte part. */
function conferirDesenhos(primeira, segunda) {
  const precisa = primeira.relatorio.precisa;
  expect(segunda.tamanhos).toHaveLength(primeira.tamanhos.length + 1);
  expect(segunda.opcoes.assinaturas).toEqual(primeira.opcoes.assinaturas);
  const { pdf, faces } = segunda.opcoes.desenhos;
  expect(pdf.map(({ assinatura, letra }) => ({ assinatura, letra }))).toEqual(precisa.pdf);
  expect(faces.map(({ face, letra }) => ({ face, letra }))).toEqual(precisa.faces);
  // Every letter of the document's own fonts is drawn.
  expect(pdf.filter((d) => !d.dados)).toEqual([]);
  let fim = 0;
  for (const d of [...pdf, ...faces].filter((d) => d.dados)) {
    expect(d.dados).toEqual([fim, DESENHO]);
    fim += DESENHO;
  }
  expect(segunda.tamanhos.at(-1)).toBe(fim);
  // Grey drawings with ink and paper, not blank ones.
  for (const d of pdf) {
    const bytes = segunda.desenhos.slice(d.dados[0], d.dados[0] + DESENHO);
    expect(bytes.filter((b) => b < 128).length, d.letra).toBeGreaterThan(40);
    expect(bytes.filter((b) => b === 255).length, d.letra).toBeGreaterThan(DESENHO / 2);
  }
}

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const motivo = !existsSync(MOTOR)
    ? `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`
    : !existsSync(LOREM)
      ? `no corpus at ${CORPUS}`
      : spawnSync('which', ['pdffonts']).status !== 0
        ? 'pdffonts is missing (poppler-utils)'
        : spawnSync('which', ['mutool']).status !== 0
          ? 'mutool is missing (mupdf-tools)'
          : spawnSync(PYTHON, ['-c', 'import freetype, pikepdf']).status !== 0
            ? 'python3-freetype or pikepdf is missing'
            : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

describe.skipIf(motivo)("a page's fonts recognised against the editor's catalogue", { timeout: 600000 }, () => {
  let editor;
  beforeAll(async () => {
    editor = await editorComMotor(LOREM, 'lorem.pdf');
    // Each reconhecer-fontes call as the engine saw it: its options, part sizes and report.
    await editor.p.evaluate(() => {
      const real = window.__funcoes.motor_executar;
      window.__reconhecimentos = [];
      window.__funcoes.motor_executar = async (corpo, opcoes) => {
        const r = await real(corpo, opcoes);
        if (opcoes.headers['x-tolvanesk-operacao'] === 'reconhecer-fontes') {
          const tamanhos = opcoes.headers['x-tolvanesk-tamanhos'].split(',').map(Number);
          const u = new Uint8Array(corpo);
          const n = new DataView(r).getUint32(0, true);
          window.__reconhecimentos.push({
            tamanhos,
            opcoes: JSON.parse(new TextDecoder().decode(u.subarray(0, tamanhos[0]))),
            desenhos: tamanhos.length > 2 ? Array.from(u.subarray(u.length - tamanhos[2])) : null,
            relatorio: JSON.parse(new TextDecoder().decode(new Uint8Array(r, 4, n))),
          });
        }
        return r;
      };
    });
  }, 300000);
  afterAll(async () => {
    await editor?.fechar?.();
  });

  it('names DejaVu Sans for the DejaVu Sans of pypdf’s 002, with the same measures and the same shapes, and leaves the document alone', async () => {
    const { p, erros, ferramenta, clicarEEsperar, mensagem } = editor;
    // The page's fonts by name as poppler lists them, without the subset tag.
    const listadas = execFileSync('pdffonts', ['-f', '1', '-l', '1', LOREM], { encoding: 'utf8' })
      .split('\n')
      .slice(2)
      .map((l) => l.split(/\s+/)[0])
      .filter(Boolean);
    expect(listadas.length).toBeGreaterThan(0);
    await ferramenta('editar');
    await clicarEEsperar('[data-testid=acao-reconhecer-fontes]');
    expect(await mensagem()).toMatch(/^\d+ fontes? da página 1 reconhecidas?\.$/);
    const reconhecidas = await p.$$eval('[data-testid=fontes-reconhecidas] li', (xs) => xs.map((x) => ({ fonte: x.dataset.fonte, familia: x.dataset.familia, mesmas: x.dataset.mesmasMedidas })));
    expect(reconhecidas.map((r) => r.fonte).sort()).toEqual([...new Set(listadas)].sort());
    const chave = (t) => t.replace(/^[A-Z]{6}\+/, '').split(/[-,]/)[0].toLowerCase().replace(/[^a-z0-9]/g, '');
    for (const r of reconhecidas) expect(chave(r.familia), r.fonte).toBe(chave(r.fonte));
    expect(reconhecidas.find((r) => r.familia === 'DejaVu Sans')?.mesmas).toBe('true');
    const pedidos = await p.evaluate(() => window.__chamadas.filter((c) => c.comando === 'motor_executar').map((c) => c.cabecalhos));
    expect(pedidos.map((c) => c['x-tolvanesk-operacao'])).toEqual(['reconhecer-fontes', 'reconhecer-fontes']);

    // The conversation: the first call asks for drawings, the second brings them as one more part.
    const [primeira, segunda] = await p.evaluate(() => window.__reconhecimentos);
    expect(primeira.tamanhos).toHaveLength(2);
    expect(primeira.opcoes.semForma).toBeUndefined();
    const dejavu = primeira.opcoes.assinaturas.find((a) => /DejaVuSans$/.test(a.fonte));
    expect(dejavu.formas.length).toBeGreaterThanOrEqual(6);
    const precisa = primeira.relatorio.precisa;
    expect(precisa.pdf.length).toBeGreaterThan(0);
    expect(precisa.faces.some((f) => f.face === 'dejavu-sans-regular')).toBe(true);
    conferirDesenhos(primeira, segunda);

    // The answer compares the shapes; the page's drawings look like the face as FreeType's do.
    const resposta = Object.fromEntries(segunda.relatorio.fontes);
    expect(resposta[dejavu.fonte]).toMatchObject({ familia: 'DejaVu Sans', chave: 'dejavu-sans-regular', mesmasMedidas: true });
    const forma = resposta[dejavu.fonte].forma;
    const deFreetype = comFreetype(LOREM)[dejavu.fonte];
    expect(deFreetype.familia).toBe('DejaVu Sans');
    expect(forma).toBeGreaterThan(0.97);
    expect(Math.abs(forma - deFreetype.forma)).toBeLessThan(0.03);
    expect(await p.evaluate(() => window.__chamadas.filter((c) => c.comando === 'leitor_salvar').length)).toBe(0);
    expect(await p.$('[data-testid=leitor-nao-salvo]')).toBeNull();
    expect(erros).toEqual([]);
  });

  // A Type 1 program (pdflatex's CMR10), composite TrueType ones with
  // two-byte codes beside Type 3 fonts (a Google Docs export) and CFF ones
  // (a PDF/A file's Computer Modern).
  it.each([
    ['004-pdflatex-4-pages/pdflatex-4-pages.pdf', { 'IYCZZB+CMR10': 'Latin Modern Roman' }],
    ['021-pdfa/crazyones-pdfa.pdf', { 'ZVXQMA+SFTI1440': 'Latin Modern Roman', 'PRVLLB+SFTI1200': 'Latin Modern Roman', 'VTKHKO+SFRM0900': 'Latin Modern Roman' }],
    ['011-google-doc-document/google-doc-document.pdf', { 'AAAAAA+ArialMT': /^(Liberation Sans|TeX Gyre Heros)$/, 'CAAAAA+Arial-BoldMT': /^(Liberation Sans|TeX Gyre Heros)$/ }],
  ])('draws the letters of %s from its own programs as FreeType does', async (caminho, familias) => {
    const { p, erros, ferramenta, clicarEEsperar, abrir } = editor;
    const arquivo = join(CORPUS, 'pypdf', caminho);
    await abrir(arquivo, caminho.split('/').at(-1));
    const antes = await p.evaluate(() => window.__reconhecimentos.length);
    await ferramenta('editar');
    await clicarEEsperar('[data-testid=acao-reconhecer-fontes]');
    const feitas = (await p.evaluate(() => window.__reconhecimentos)).slice(antes);
    expect(feitas).toHaveLength(2);
    const [primeira, segunda] = feitas;
    conferirDesenhos(primeira, segunda);
    const resposta = Object.fromEntries(segunda.relatorio.fontes);
    const deFreetype = comFreetype(arquivo);
    for (const [fonte, familia] of Object.entries(familias)) {
      expect(resposta[fonte]?.familia, fonte).toMatch(familia);
      expect(resposta[fonte].familia, fonte).toBe(deFreetype[fonte].familia);
      expect(resposta[fonte].mesmasMedidas, fonte).toBe(deFreetype[fonte].mesmasMedidas);
      expect(resposta[fonte].forma, fonte).toBeGreaterThan(0.8);
      expect(Math.abs(resposta[fonte].forma - deFreetype[fonte].forma), fonte).toBeLessThan(0.03);
    }
    expect(await p.evaluate(() => window.__chamadas.filter((c) => c.comando === 'leitor_salvar').length)).toBe(0);
    expect(erros).toEqual([]);
  });

  it('sends the letters of a font whose embedded program does not read without data, and recognises it by its measures', async () => {
    const { p, erros, ferramenta, clicarEEsperar, abrir, pasta } = editor;
    // 002 with its DejaVu Sans program overwritten by bytes that are no font.
    const estragado = join(pasta, 'estragado.pdf');
    execFileSync(PYTHON, ['-c', `
import pikepdf, sys
pdf = pikepdf.open(sys.argv[1])
for o in pdf.objects:
    if isinstance(o, pikepdf.Dictionary) and '/FontFile2' in o:
        o.FontFile2.write(b'nenhuma fonte ' * 64)
pdf.save(sys.argv[2])
`, LOREM, estragado]);
    await abrir(estragado, 'estragado.pdf');
    const antes = await p.evaluate(() => window.__reconhecimentos.length);
    await ferramenta('editar');
    await clicarEEsperar('[data-testid=acao-reconhecer-fontes]');
    const [primeira, segunda] = (await p.evaluate(() => window.__reconhecimentos)).slice(antes);
    expect(primeira.relatorio.precisa.pdf.length).toBeGreaterThan(0);
    const { pdf, faces } = segunda.opcoes.desenhos;
    expect(pdf.map(({ assinatura, letra }) => ({ assinatura, letra }))).toEqual(primeira.relatorio.precisa.pdf);
    expect(pdf.filter((d) => d.dados)).toEqual([]);
    expect(segunda.tamanhos.at(-1)).toBe(faces.filter((d) => d.dados).length * DESENHO);
    const [[fonte, resposta]] = segunda.relatorio.fontes;
    expect(fonte).toMatch(/DejaVuSans$/);
    expect(resposta).toMatchObject({ familia: 'DejaVu Sans', mesmasMedidas: true });
    expect(resposta.forma).toBeUndefined();
    expect(erros).toEqual([]);
  });
});
