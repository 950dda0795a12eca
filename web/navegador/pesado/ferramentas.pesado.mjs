// Every tool of the panel that this build's engine runs, over twenty clean
// corpus files of 2 to 40 pages, through the real worker (the heavy run
// only): each result shows its effect to an outside tool, or the page shows
// the engine's refusal and keeps the document; undo always gives the bytes
// back exactly.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from '../ambiente.mjs';
import { MOTOR, editorComMotor } from '../motor-vivo.mjs';
import { CORPUS, amostra } from './amostra.mjs';

const MINIMO = join(CORPUS, 'pypdf/001-trivial/minimal-document.pdf');

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = ['qpdf', 'pdftotext', 'pdfinfo'].filter((p) => spawnSync('which', [p]).status !== 0);
  const motivo = falta.length ? `missing ${falta.join(', ')}` : !existsSync(MOTOR) ? `no engine worker at ${MOTOR}` : !existsSync(MINIMO) ? `no corpus at ${CORPUS}` : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const textoDe = (caminho, n) => spawnSync('pdftotext', ['-f', String(n), '-l', String(n), caminho, '-'], { encoding: 'utf8' }).stdout.replace(/\s+/g, ' ').trim();
const paginasDe = (caminho) => Number(execFileSync('qpdf', ['--show-npages', caminho], { encoding: 'utf8' }).trim());
const tamanho = (f, n) => /Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)/.exec(execFileSync('pdfinfo', ['-f', String(n), '-l', String(n), f], { encoding: 'utf8' }))?.slice(1).map(Number) ?? [0, 0];
const conteudo = (f) => execFileSync('qpdf', ['--qdf', '--object-streams=disable', f, '-'], { maxBuffer: 1 << 28 }).toString('latin1');
const cortada = (f) => /Page\s+1 CropBox:\s+([-\d. ]+)/.exec(execFileSync('pdfinfo', ['-box', '-f', '1', '-l', '1', f], { encoding: 'utf8' }))[1].trim();

// A tool, what to fill in, and the check of its result against the file before.
// The engine keeps a replaced page's form widgets (qpdf's form-mod1.pdf,
// fields-pages-out.pdf, rotated-shared-annotations-1.pdf), whose text
// pdftotext prints inside the new page's: the replacement is checked on the
// beginning of the other file's text.
const FERRAMENTAS = [
  { id: 'inverter', acao: 'inverter', conferir: (antes, depois, n) => expect(textoDe(depois, 1)).toBe(textoDe(antes, n)) },
  {
    id: 'rotulos',
    acao: 'rotulos',
    campos: { prefixo: 'p-' },
    conferir: (_a, depois) => expect(JSON.parse(execFileSync('qpdf', ['--json', '--json-key=pagelabels', depois], { encoding: 'utf8' })).pagelabels[0]?.label?.['/P']).toBe('u:p-'),
  },
  { id: 'cortar', acao: 'caixa', campos: { cima: '10', paginas: '1' }, conferir: (antes, depois) => expect(cortada(depois)).not.toBe(cortada(antes)) },
  {
    id: 'cabecalho-rodape',
    acao: 'marcas',
    campos: { 'rod-centro': 'MARCA{pagina}' },
    conferir: (_a, depois, n) => {
      for (let k = 1; k <= n; k++) {
        // A page too small for a footer (veraPDF's 2 × 2 pt pages) has it drawn outside: its content holds it.
        if (Math.min(...tamanho(depois, k)) < 72) expect(conteudo(depois)).toContain(`(MARCA${k}) Tj`);
        else expect(textoDe(depois, k)).toContain(`MARCA${k}`);
      }
    },
  },
  // The join opens as a new document, saved apart; the original stays as it was.
  { id: 'combinar', acao: 'juntar', novo: true, arquivo: ['arquivos', MINIMO], conferir: (antes, depois) => expect(paginasDe(depois)).toBe(paginasDe(antes) + 1) },
  { id: 'substituir', acao: 'substituir', arquivo: ['outro', MINIMO], campos: { paginas: '1' }, conferir: (_a, depois) => expect(textoDe(depois, 1)).toContain(textoDe(MINIMO, 1).slice(0, 200)) },
];

describe.skipIf(motivo)('every tool over twenty corpus files', () => {
  let e;

  beforeAll(async () => {
    e = await editorComMotor(MINIMO, 'inicio.pdf');
  }, 120000);

  afterAll(async () => {
    await e?.fechar();
  });

  for (const [i, { caminho, paginas }] of (motivo ? [] : amostra()).entries()) {
    it(`${caminho.slice(CORPUS.length + 1)}`, async () => {
      await e.abrir(caminho, `arquivo-${i}.pdf`);
      const antes = await e.salvar();
      for (const f of FERRAMENTAS) {
        await e.ferramenta(f.id);
        if (f.arquivo) await e.p.setInputFiles(`[data-testid=campo-${f.arquivo[0]}]`, f.arquivo[1]);
        for (const [k, v] of Object.entries(f.campos ?? {})) await e.p.fill(`[data-testid=campo-${k}]`, v);
        const dito = await e.agir(f.acao);
        if (f.novo && (await e.nome()) !== `arquivo-${i}.pdf`) {
          expect(dito, f.id).toContain('documento novo');
          const depois = await e.salvarComo(`novo-${i}-${f.id}.pdf`);
          f.conferir(antes, depois, paginas);
          expect(spawnSync('qpdf', ['--check', depois]).status, `${f.id}: qpdf --check`).not.toBe(2);
          await e.abrir(caminho, `arquivo-${i}.pdf`);
          expect(readFileSync(await e.salvar()).equals(readFileSync(antes)), `${f.id}: the original as it was`).toBe(true);
          continue;
        }
        const depois = await e.salvar();
        if (readFileSync(depois).equals(readFileSync(antes))) {
          // Refused: the engine's words, never a raw code, and no version made.
          expect(dito, f.id).toBeTruthy();
          expect(dito, f.id).not.toMatch(/^[a-z][a-z0-9-]*: /);
          expect(await e.p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
          continue;
        }
        f.conferir(antes, depois, paginas);
        const check = spawnSync('qpdf', ['--check', depois]);
        expect(check.status, `${f.id}: qpdf --check`).not.toBe(2);
        await e.desfazerAte(antes);
      }
    });
  }
});
