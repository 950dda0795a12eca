// Font recognition in the editor page over the real engine worker: the
// page reads the fonts of pypdf's 002 from the file (characters, widths,
// descriptor) and the engine names a family of the editor's catalogue for
// each, judged against the fonts pdffonts lists on the page.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { MOTOR, editorComMotor } from './motor-vivo.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const LOREM = join(CORPUS, 'pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf');

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const motivo = !existsSync(MOTOR)
    ? `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`
    : !existsSync(LOREM)
      ? `no corpus at ${CORPUS}`
      : spawnSync('which', ['pdffonts']).status !== 0
        ? 'pdffonts is missing (poppler-utils)'
        : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

describe.skipIf(motivo)("a page's fonts recognised against the editor's catalogue", { timeout: 600000 }, () => {
  let editor;
  beforeAll(async () => {
    editor = await editorComMotor(LOREM, 'lorem.pdf');
  }, 300000);
  afterAll(async () => {
    await editor?.fechar?.();
  });

  it('names DejaVu Sans for the DejaVu Sans of pypdf’s 002, with the same measures, and leaves the document alone', async () => {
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
    expect(pedidos.at(-1)['x-tolvanesk-operacao']).toBe('reconhecer-fontes');
    expect(pedidos.at(-1)['x-tolvanesk-tamanhos'].split(',')).toHaveLength(2);
    expect(await p.evaluate(() => window.__chamadas.filter((c) => c.comando === 'leitor_salvar').length)).toBe(0);
    expect(await p.$('[data-testid=leitor-nao-salvo]')).toBeNull();
    expect(erros).toEqual([]);
  });
});
