// The handwriting fonts of typed signatures and initials: the list shown to
// the user, the face names under which the fonts are registered in the page,
// and initials derived from a name.

export interface FonteDeAssinatura {
  readonly id: string;
  readonly arquivo: string;
  readonly estilo: string;
}

export const FONTES_DE_ASSINATURA: readonly FonteDeAssinatura[] = [
  { id: 'Great Vibes', arquivo: 'GreatVibes-Regular.ttf', estilo: 'Caligrafia formal' },
  { id: 'Pinyon Script', arquivo: 'PinyonScript-Regular.ttf', estilo: 'Clássica, de pena' },
  { id: 'Alex Brush', arquivo: 'AlexBrush-Regular.ttf', estilo: 'Pincel elegante' },
  { id: 'Herr Von Muellerhoff', arquivo: 'HerrVonMuellerhoff-Regular.ttf', estilo: 'Rubrica rápida' },
  { id: 'Mr Dafoe', arquivo: 'MrDafoe-Regular.ttf', estilo: 'Traço firme' },
  { id: 'Sacramento', arquivo: 'Sacramento-Regular.ttf', estilo: 'Fina e contínua' },
  { id: 'Dancing Script', arquivo: 'DancingScript-Regular.ttf', estilo: 'Descontraída' },
  { id: 'La Belle Aurore', arquivo: 'LaBelleAurore-Regular.ttf', estilo: 'Caneta do dia a dia' },
];

export const FONTE_DE_ASSINATURA_PADRAO = 'Alex Brush';

export function fonteConhecida(id: string | null | undefined): boolean {
  return !!id && FONTES_DE_ASSINATURA.some((f) => f.id === id);
}

export function nomeDaFace(id: string): string {
  return `TV ${id}`;
}

let carregando: Promise<void> | null = null;

/** Registers every signature font with the page, once per page: a font that does not load is left out. */
export function carregarFontesDeAssinatura(doc: Document | undefined = globalThis.document): Promise<void> {
  if (carregando) return carregando;
  carregando = (async () => {
    const Face = (globalThis as { FontFace?: typeof FontFace }).FontFace;
    const conjunto = doc?.fonts;
    if (!doc || typeof Face !== 'function' || !conjunto) return;
    await Promise.allSettled(
      FONTES_DE_ASSINATURA.map(async (f) => {
        const endereco = new URL(`fonts/assinatura/${f.arquivo}`, doc.baseURI).href;
        const face = new Face(nomeDaFace(f.id), `url(${JSON.stringify(endereco)})`, { display: 'swap' });
        conjunto.add(face);
        await face.load();
      }),
    );
  })();
  return carregando;
}

const PARTICULAS = new Set(['da', 'de', 'di', 'do', 'das', 'dos', 'e', 'del', 'la', 'van', 'von']);

/** Initials of a name: particles dropped; past the limit, the first letter and the last (limite - 1). */
export function iniciaisDaAssinatura(nome: string, limite = 3): string {
  const palavras = nome
    .trim()
    .split(/\s+/)
    .filter((p) => p !== '' && !PARTICULAS.has(p.toLowerCase()));
  const letras = palavras.map((p) => Array.from(p)[0].toUpperCase());
  if (letras.length <= limite) return letras.join('');
  return letras[0] + letras.slice(letras.length - (limite - 1)).join('');
}
