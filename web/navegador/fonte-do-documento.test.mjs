// The document-font tool in the editor page over the real engine worker: on
// pypdf's 002 the page sends the picture of page 1 with its text lines, gets
// TrueType faces back, loads the regular one as a web font and draws a typed
// word in it; a request the engine refuses shows the engine's words.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { exigir } from './ambiente.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const LOREM = join(CORPUS, 'pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf');
const PYTHON = '/usr/bin/python3';
const OTS = '/usr/bin/ots-sanitize';
const EDITOR_FONTES = new URL('../public/fonts/editor', import.meta.url).pathname;

function semFerramenta() {
  const base = exigir();
  if (base) return base;
  const motivo = !existsSync(MOTOR)
    ? `no engine worker at ${MOTOR} (TOLVANESK_MOTOR)`
    : !existsSync(LOREM)
      ? `no corpus at ${CORPUS}`
      : !existsSync(OTS)
        ? `${OTS} is missing (Debian package opentype-sanitizer)`
        : spawnSync(PYTHON, ['-c', 'import fontTools, PIL, numpy']).status !== 0
          ? 'python3-fonttools, python3-pil or python3-numpy is missing'
          : null;
  if (motivo && process.env.CI) throw new Error(motivo);
  return motivo;
}
const motivo = semFerramenta();

// The first face of the worker's font bytes (the regular one when there is
// one): its length from the table directory, its family as fontTools reads it.
const CORTAR = `
import json, struct, sys
from fontTools.ttLib import TTFont
dados = open(sys.argv[1], 'rb').read()
n = struct.unpack('>H', dados[4:6])[0]
fim = 12 + 16 * n
for i in range(n):
    _, _, inicio, tamanho = struct.unpack('>4sIII', dados[12 + 16 * i:28 + 16 * i])
    fim = max(fim, (inicio + tamanho + 3) & ~3)
open(sys.argv[2], 'wb').write(dados[:fim])
f = TTFont(sys.argv[2])
print(json.dumps({'familia': f['name'].getDebugName(1), 'sub': f['name'].getDebugName(2), 'fim': fim}))
`;

// The same words drawn by FreeType (PIL) in that file at the canvas's size
// and place, each glyph at its unhinted pen position from the file's
// advances, against the canvas's pixels: the share of either's ink that the
// other has within 2 px, and their ink boxes.
const COMPARAR = `
import json, sys
import numpy as np
from fontTools.ttLib import TTFont
from PIL import Image, ImageDraw, ImageFont
fonte, texto, canvas = sys.argv[1], sys.argv[2], sys.argv[3]
pag = np.asarray(Image.open(canvas).convert('RGBA'), dtype=np.int32)
tinta_pag = pag[:, :, 3] > 96
ref = Image.new('L', (pag.shape[1], pag.shape[0]), 0)
tt = TTFont(fonte)
em = tt['head'].unitsPerEm
cmap = tt.getBestCmap()
face = ImageFont.truetype(fonte, 32)
desenho = ImageDraw.Draw(ref)
x = 8.0
for c in texto:
    desenho.text((round(x), 48), c, font=face, fill=255, anchor='ls')
    x += tt['hmtx'][cmap[ord(c)]][0] * 32 / em
tinta_ref = np.asarray(ref) > 96
def perto(m):
    r = m.copy()
    for dy in range(-2, 3):
        for dx in range(-2, 3):
            r |= np.roll(np.roll(m, dy, 0), dx, 1)
    return r
def caixa(m):
    ys, xs = np.nonzero(m)
    return [int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max())] if len(xs) else None
print(json.dumps({
    'pagina': int(tinta_pag.sum()), 'ref': int(tinta_ref.sum()),
    'refNaPagina': float((tinta_ref & perto(tinta_pag)).sum() / max(1, tinta_ref.sum())),
    'paginaNaRef': float((tinta_pag & perto(tinta_ref)).sum() / max(1, tinta_pag.sum())),
    'caixaPagina': caixa(tinta_pag), 'caixaRef': caixa(tinta_ref)}))
`;

// One line of 4,001 letters: more than a line the engine takes.
function linhaLonga(arquivo) {
  const texto = 'a'.repeat(4001);
  const conteudo = `BT /F1 2 Tf 10 20 Td (${texto}) Tj ET`;
  const objetos = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 4600 40] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
    `<< /Length ${conteudo.length} >>\nstream\n${conteudo}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let pdf = '%PDF-1.7\n';
  const posicoes = objetos.map((o, i) => {
    const p = pdf.length;
    pdf += `${i + 1} 0 obj\n${o}\nendobj\n`;
    return p;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objetos.length + 1}\n0000000000 65535 f \n${posicoes.map((p) => `${String(p).padStart(10, '0')} 00000 n \n`).join('')}`;
  pdf += `trailer\n<< /Size ${objetos.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  writeFileSync(arquivo, pdf, 'latin1');
}

const maisRecente = (pasta, prefixo) =>
  readdirSync(pasta)
    .filter((f) => f.startsWith(prefixo))
    .map((f) => join(pasta, f))
    .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)[0];

describe.skipIf(motivo)('the font of a document page, rebuilt by the engine, in the editor page', { timeout: 600000 }, () => {
  let pasta, editor;
  beforeAll(async () => {
    pasta = mkdtempSync(join(tmpdir(), 'tv-fonte-'));
    editor = await editorComMotor(LOREM, 'lorem.pdf');
  });
  afterAll(async () => {
    await editor?.fechar?.();
    rmSync(pasta, { recursive: true, force: true });
  });

  it("builds page 1's regular face, loads it as a web font and draws typed words in it", async () => {
    const { p, erros, ferramenta, clicarEEsperar, mensagem, pasta: ponte } = editor;
    await ferramenta('editar');
    await clicarEEsperar('[data-testid=acao-fonte-do-documento]');
    const dito = await mensagem();
    const feitos = /Fonte formada com (\d+) caracteres da página 1\./.exec(dito ?? '');
    expect(feitos, dito).not.toBeNull();
    // The page shows 26 characters, 22 of them three times or more; with the
    // document's family as the fallback its narrow ones (i, l, the comma and
    // the full stop) are found too.
    expect(Number(feitos[1])).toBeGreaterThanOrEqual(20);
    expect(await p.$('[data-testid=fonte-negrito]')).toBeNull();

    // The request: one RGBA picture and the editor's DejaVu Sans, the page's
    // family, as the fallback; the answer: fonts, not a new version of the document.
    const pedidos = await p.evaluate(() => window.__chamadas.filter((c) => c.comando === 'motor_executar').map((c) => c.cabecalhos));
    expect(pedidos.at(-1)['x-tolvanesk-operacao']).toBe('fonte-do-documento');
    const tamanhos = pedidos.at(-1)['x-tolvanesk-tamanhos'].split(',').map(Number);
    expect(tamanhos).toHaveLength(3);
    expect(tamanhos[1] % 4).toBe(0);
    expect(tamanhos[2]).toBe(statSync(join(EDITOR_FONTES, 'dejavu-sans-regular.ttf')).size);
    expect(await p.evaluate(() => window.__chamadas.filter((c) => c.comando === 'leitor_salvar').length)).toBe(0);

    // The regular face the worker wrote: a valid font whose family the page shows and loaded.
    const bytes = maisRecente(ponte, 'saida-');
    const face = join(pasta, 'comum.ttf');
    const lido = JSON.parse(execFileSync(PYTHON, ['-c', CORTAR, bytes, face], { encoding: 'utf8' }));
    expect(spawnSync(OTS, [face, join(pasta, 'limpa.ttf')]).status).toBe(0);
    expect(lido.sub).toBe('Regular');
    expect(await p.textContent('[data-testid=fonte-comum]')).toContain(lido.familia);
    const carregada = await p.evaluate((f) => [...document.fonts].some((x) => x.family.replace(/"/g, '') === f && x.status === 'loaded') && document.fonts.check(`32px "${f}"`), lido.familia);
    expect(carregada).toBe(true);

    // Typed words are drawn in that face: the canvas holds FreeType's drawing of them in the file.
    // Letters the page shows often enough to have glyphs of their own; the
    // face's advances make the words some 5 px narrower than DejaVu Sans',
    // the document's font, would draw them.
    const texto = 'amor tem sabor';
    await p.fill('[data-testid=fonte-prova]', texto);
    await expect.poll(() => p.evaluate(() => document.querySelector('[data-testid=fonte-amostra]').getAttribute('aria-label')), ESPERA).toBe(texto);
    const png = await p.evaluate(() => new Promise((ok) => requestAnimationFrame(() => ok(document.querySelector('[data-testid=fonte-amostra]').toDataURL('image/png')))));
    const figura = join(pasta, 'amostra.png');
    writeFileSync(figura, Buffer.from(png.split(',')[1], 'base64'));
    const c = JSON.parse(execFileSync(PYTHON, ['-c', COMPARAR, face, texto, figura], { encoding: 'utf8' }));
    expect(c.pagina, JSON.stringify(c)).toBeGreaterThan(300);
    expect(c.refNaPagina, JSON.stringify(c)).toBeGreaterThanOrEqual(0.9);
    expect(c.paginaNaRef, JSON.stringify(c)).toBeGreaterThanOrEqual(0.9);
    for (let i = 0; i < 4; i++) expect(Math.abs(c.caixaPagina[i] - c.caixaRef[i]), JSON.stringify(c)).toBeLessThanOrEqual(2);
    expect(erros).toEqual([]);
  });

  it("shows the engine's words when it refuses the page's request", async () => {
    const { p, abrir, ferramenta, clicarEEsperar, mensagem } = editor;
    const longa = join(pasta, 'longa.pdf');
    linhaLonga(longa);
    await abrir(longa, 'longa.pdf');
    await ferramenta('editar');
    await clicarEEsperar('[data-testid=acao-fonte-do-documento]');
    expect(await mensagem()).toBe('linhas: no máximo 4000 caracteres por linha');
    expect(await p.$('[data-testid=fonte-amostra]')).toBeNull();
  });
});
