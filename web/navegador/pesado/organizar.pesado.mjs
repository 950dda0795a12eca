// Page organising in the page (pdf-lib) over the twenty corpus files of the
// tools sweep (the heavy run only): the last page dragged first, a page
// rotated, one deleted, another file's page inserted at the end. Each result
// is read by qpdf, pdftotext and pdfinfo against the file before, qpdf finds
// no damage, and undo gives the bytes back exactly; a file pdf-lib cannot
// read is refused in words and keeps the document.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from '../ambiente.mjs';
import { ESPERA, editorComMotor } from '../motor-vivo.mjs';
import { CORPUS, amostra } from './amostra.mjs';

const MINIMO = join(CORPUS, 'pypdf/001-trivial/minimal-document.pdf');

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const falta = ['qpdf', 'pdftotext', 'pdfinfo'].filter((p) => spawnSync('which', [p]).status !== 0);
  const motivo = falta.length ? `missing ${falta.join(', ')}` : !existsSync(MINIMO) ? `no corpus at ${CORPUS}` : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

const textoDe = (caminho, n) => spawnSync('pdftotext', ['-f', String(n), '-l', String(n), caminho, '-'], { encoding: 'utf8' }).stdout.replace(/\s+/g, ' ').trim();
const paginasDe = (caminho) => Number(execFileSync('qpdf', ['--show-npages', caminho], { encoding: 'utf8' }).trim());
const giroDe = (caminho, n) => Number(new RegExp(`Page\\s+${n} rot:\\s+(\\d+)`).exec(execFileSync('pdfinfo', ['-f', String(n), '-l', String(n), caminho], { encoding: 'utf8' }))?.[1] ?? -1);
const tamanhoDe = (caminho, n) => new RegExp(`Page\\s+${n} size:\\s+([\\d.]+ x [\\d.]+)`).exec(execFileSync('pdfinfo', ['-f', String(n), '-l', String(n), caminho], { encoding: 'utf8' }))?.[1];

describe.skipIf(motivo)('organising the pages of twenty corpus files', () => {
  let e;
  const feitos = () => e.p.evaluate(() => Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos')));
  async function depoisDe(f) {
    const antes = await feitos();
    await f();
    await e.p.waitForFunction((n) => Number(document.querySelector('tv-leitor-page').getAttribute('data-feitos')) > n, antes, ESPERA);
  }

  // The drag as the page's events see it: a mouse drag to a page out of
  // view scrolls the grid under the pointer before the drag starts.
  const arrastar = (de, para) =>
    e.p.evaluate(([a, b]) => {
      const dt = new DataTransfer();
      const origem = document.querySelector(`[data-testid=organizar-pagina-${a}]`);
      const alvo = document.querySelector(`[data-testid=organizar-pagina-${b}]`);
      origem.dispatchEvent(new DragEvent('dragstart', { bubbles: true, cancelable: true, dataTransfer: dt }));
      alvo.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt }));
      alvo.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
      origem.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: dt }));
    }, [de, para]);

  beforeAll(async () => {
    e = await editorComMotor(MINIMO, 'inicio.pdf');
  }, 120000);

  afterAll(async () => {
    await e?.fechar();
  });

  for (const [i, { caminho, paginas }] of (motivo ? [] : amostra()).entries()) {
    it(`${caminho.slice(CORPUS.length + 1)}`, async () => {
      await e.abrir(caminho, `arquivo-${i}.pdf`);
      await e.ferramenta('organizar');
      await e.p.waitForSelector(`[data-testid=organizar-pagina-${paginas}]`, ESPERA);
      const antes = await e.salvar();
      const passos = [
        {
          agir: () => arrastar(paginas, 1),
          conferir: (d) => {
            expect(paginasDe(d)).toBe(paginas);
            expect(textoDe(d, 1)).toBe(textoDe(antes, paginas));
            expect(textoDe(d, 2)).toBe(textoDe(antes, 1));
            expect(tamanhoDe(d, 1)).toBe(tamanhoDe(antes, paginas));
          },
        },
        { agir: () => e.p.click('[data-testid=organizar-girar-1]'), conferir: (d) => expect(giroDe(d, 1)).toBe((giroDe(antes, 1) + 90) % 360) },
        {
          agir: () => e.p.click('[data-testid=organizar-excluir-1]'),
          conferir: (d) => {
            expect(paginasDe(d)).toBe(paginas - 1);
            expect(textoDe(d, 1)).toBe(textoDe(antes, 2));
          },
        },
        {
          agir: async () => {
            await e.p.fill('[data-testid=organizar-depois]', String(paginas));
            await e.p.setInputFiles('[data-testid=organizar-inserir]', MINIMO);
          },
          conferir: (d) => {
            expect(paginasDe(d)).toBe(paginas + 1);
            expect(textoDe(d, paginas + 1)).toBe(textoDe(MINIMO, 1));
            expect(textoDe(d, paginas)).toBe(textoDe(antes, paginas));
          },
        },
      ];
      for (const [k, passo] of passos.entries()) {
        await depoisDe(passo.agir);
        const depois = await e.salvar();
        if (readFileSync(depois).equals(readFileSync(antes))) {
          // Refused: said in words, and no version made.
          expect(await e.mensagem(), `step ${k}`).toBeTruthy();
          expect(await e.p.isDisabled('[data-testid=leitor-desfazer]')).toBe(true);
          continue;
        }
        passo.conferir(depois);
        expect(spawnSync('qpdf', ['--check', depois]).status, `step ${k}: qpdf --check`).not.toBe(2);
        await e.desfazerAte(antes);
      }
    });
  }
});
