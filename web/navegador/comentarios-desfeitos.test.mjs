// Comments over the real engine worker: one taken back by Undo or deleted
// leaves the page's picture (the pages are drawn with their comments, so a
// page whose comments changed is drawn again); Redo brings it back; a reply
// is saved as a reply (/IRT) with nothing of its own drawn, as pdftoppm
// shows; the comments made carry the person's name (the program's answer),
// and the comment list writes its dates in Portuguese.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { PY, semFerramenta } from './leitores.mjs';
import { ESPERA, MOTOR, editorComMotor } from './motor-vivo.mjs';
import { noVisor } from './visor.mjs';

const CORPUS = join(process.env.TOLVANESK_SHARED_DIR ?? new URL('../../../shared', import.meta.url).pathname, 'corpus');
const DOCUMENTO = join(CORPUS, 'pypdf/001-trivial/minimal-document.pdf');

const motivo = semFerramenta({
  programas: ['pdftoppm', PY],
  arquivos: [
    [MOTOR, `no engine worker at ${MOTOR}`],
    [DOCUMENTO, `no corpus at ${CORPUS}`],
  ],
});

/** The saved file's comments of page 1, as pikepdf reads them. */
const comentariosNoArquivo = (arquivo) =>
  JSON.parse(
    execFileSync(
      PY,
      [
        '-c',
        `import json,sys,pikepdf
p=pikepdf.open(sys.argv[1]); out=[]
for a in p.pages[0].get('/Annots', []):
    ap=a.get('/AP'); n=ap.get('/N') if ap is not None else None
    out.append({'tipo': str(a.get('/Subtype')), 'texto': str(a.get('/Contents', '')), 'autor': str(a.get('/T', '')), 'resposta': '/IRT' in a,
                'caixa': [float(x) for x in n.get('/BBox')] if n is not None else None, 'rect': [float(x) for x in a.Rect]})
print(json.dumps(out))`,
        arquivo,
      ],
      { encoding: 'utf8' },
    ),
  );

/** Whether pdftoppm draws yellow inside the PDF rectangle [x0, y0, x1, y1] of page 1 (72 dpi). */
function amareloEm(arquivo, [x0, y0, x1, y1]) {
  const ppm = execFileSync('pdftoppm', ['-r', '72', '-f', '1', '-l', '1', arquivo], { maxBuffer: 1 << 26 });
  const [, w, h] = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 40).toString('latin1')).map(Number);
  const inicio = ppm.length - w * h * 3;
  let n = 0;
  for (let y = Math.max(0, Math.floor(h - y1)); y < Math.min(h, Math.ceil(h - y0)); y++) {
    for (let x = Math.max(0, Math.floor(x0)); x < Math.min(w, Math.ceil(x1)); x++) {
      const i = inicio + 3 * (y * w + x);
      if (ppm[i] > 200 && ppm[i + 1] > 150 && ppm[i + 2] < 120) n++;
    }
  }
  return n > 0;
}

describe.skipIf(motivo)('comments over the engine worker', () => {
  let p, clicarEEsperar, salvar, fechar;

  /** Red pixels in the pictures of the pages (not the comment layer drawn over them). */
  const vermelhoNasPaginas = () =>
    p.evaluate(async () => {
      const raiz = document.querySelector('embedpdf-container').shadowRoot;
      let n = 0;
      for (const img of raiz.querySelectorAll('img')) {
        if (!img.complete || !img.naturalWidth) continue;
        const c = new OffscreenCanvas(img.naturalWidth, img.naturalHeight);
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        const d = g.getImageData(0, 0, c.width, c.height).data;
        for (let i = 0; i < d.length; i += 4) if (d[i] > 200 && d[i + 1] < 60 && d[i + 2] < 60) n++;
      }
      return n;
    });
  /** The viewer's texts, as the person reads them (style sheets left out). */
  const textosDoVisor = () =>
    p.evaluate(() => {
      const raiz = document.querySelector('embedpdf-container').shadowRoot;
      const out = [];
      const w = document.createTreeWalker(raiz, NodeFilter.SHOW_TEXT);
      for (let n = w.nextNode(); n; n = w.nextNode()) if (n.parentElement?.tagName !== 'STYLE' && n.nodeValue.trim()) out.push(n.nodeValue.trim());
      return out;
    });
  // Drawing the page again at another zoom puts what it holds in its picture.
  const redesenhar = () => noVisor(p, 'const z = cap("zoom").forDocument(id); z.zoomIn(); await new Promise((r) => setTimeout(r, 800)); z.zoomOut();');

  beforeAll(async () => {
    ({ p, clicarEEsperar, salvar, fechar } = await editorComMotor(DOCUMENTO, 'documento.pdf', { leitor_autor: 'Ana Souza' }));
  }, 120000);

  afterAll(async () => {
    await fechar?.();
  });

  it('a comment undone or deleted leaves the page, and comes back with redo', async () => {
    const quadrado = await noVisor(
      p,
      'const u = crypto.randomUUID(); cap("annotation").forDocument(id).createAnnotation(0, { type: 5, id: u, pageIndex: 0,' +
        ' rect: { origin: { x: 100, y: 100 }, size: { width: 200, height: 150 } }, color: "#FF0000", strokeColor: "#FF0000", opacity: 1, strokeWidth: 6 }); return u;',
    );
    await redesenhar();
    await expect.poll(vermelhoNasPaginas, ESPERA).toBeGreaterThan(1000);
    await clicarEEsperar('[data-testid=leitor-desfazer]');
    await expect.poll(vermelhoNasPaginas, ESPERA).toBe(0);
    await clicarEEsperar('[data-testid=leitor-refazer]');
    await redesenhar();
    await expect.poll(vermelhoNasPaginas, ESPERA).toBeGreaterThan(1000);
    await noVisor(p, 'cap("annotation").forDocument(id).deleteAnnotation(0, a);', quadrado);
    await expect.poll(vermelhoNasPaginas, ESPERA).toBe(0);
  });

  it("a reply is saved as one, drawn by no reader; the comments carry the person's name", async () => {
    await noVisor(
      p,
      'const an = cap("annotation").forDocument(id); const pai = crypto.randomUUID();' +
        ' an.createAnnotation(0, { type: 1, id: pai, pageIndex: 0, contents: "Pergunta", created: new Date(2026, 11, 29, 14, 5), rect: { origin: { x: 100, y: 300 }, size: { width: 24, height: 24 } }, color: "#FFCD45", opacity: 1 });' +
        ' await new Promise((r) => setTimeout(r, 500));' +
        ' an.createAnnotation(0, { type: 1, id: crypto.randomUUID(), pageIndex: 0, contents: "Resposta", inReplyToId: pai, rect: { origin: { x: 300, y: 300 }, size: { width: 24, height: 24 } }, color: "#FFCD45", opacity: 1 });',
    );
    const salvo = await salvar();
    const notas = comentariosNoArquivo(salvo).filter((c) => c.tipo === '/Text');
    const pergunta = notas.find((c) => c.texto === 'Pergunta');
    const resposta = notas.find((c) => c.texto === 'Resposta');
    expect(pergunta).toMatchObject({ resposta: false, autor: 'Ana Souza' });
    expect(resposta).toMatchObject({ resposta: true, autor: 'Ana Souza', caixa: [0, 0, 0, 0] });
    // pdftoppm draws the note's icon, and nothing where the reply is.
    expect(amareloEm(salvo, pergunta.rect)).toBe(true);
    expect(amareloEm(salvo, resposta.rect)).toBe(false);
    expect(readFileSync(salvo).subarray(0, 5).toString()).toBe('%PDF-');
  });

  it("the viewer's redaction says tarjar, in Portuguese everywhere", async () => {
    await noVisor(
      p,
      'const x = cap("annotation").forDocument(id); x.createAnnotation(0, { type: 28, id: crypto.randomUUID(), pageIndex: 0,' +
        ' rect: { origin: { x: 72, y: 90 }, size: { width: 200, height: 30 } }, opacity: 1 }); await x.commit().toPromise();',
    );
    await noVisor(p, 'cap("commands").execute("panel:toggle-redaction", undefined, "ui");');
    await expect.poll(async () => (await textosDoVisor()).includes('Tarja de área'), ESPERA).toBe(true);
    const todos = await textosDoVisor();
    expect(todos).toEqual(expect.arrayContaining(['Tarjar', 'Tarjas', 'Página', '1 tarja pendente']));
    expect(todos.filter((t) => /redig|redaç|redact/i.test(t))).toEqual([]);
    await noVisor(p, 'cap("commands").execute("panel:toggle-redaction", undefined, "ui");');
  });

  it('the comment list writes its dates in Portuguese', async () => {
    await noVisor(p, 'cap("commands").execute("panel:toggle-comment", undefined, "ui");');
    await expect.poll(async () => (await textosDoVisor()).includes('Pergunta'), ESPERA).toBe(true);
    const todos = await textosDoVisor();
    expect(todos.filter((t) => /^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d/.test(t))).toEqual([]);
    // The question's date, made at 14:05 on 29 December; the reply has none.
    expect(todos).toContain('29 de dez., 14:05');
    expect(todos).toContain('(sem data)');
  });
});
