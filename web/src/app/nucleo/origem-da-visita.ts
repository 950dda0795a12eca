// Where a visit came from, kept for the tab in session storage so that the
// download page can pass it on.
import { gravar, ler } from './armazenamento';

export const CHAVE_DA_ORIGEM_DA_VISITA = 'tolvanesk.origem-da-visita';

export interface OrigemDaVisita {
  utm_source?: string;
  utm_medium?: string;
  utm_campaign?: string;
  ref?: string;
}

const CAMPOS = ['utm_source', 'utm_medium', 'utm_campaign'] as const;

function semWww(host: string): string {
  return host.toLowerCase().replace(/^www\./, '');
}

function subdominio(a: string, b: string): boolean {
  return a === b || a.endsWith('.' + b) || b.endsWith('.' + a);
}

export function registrarOrigemDaVisita(endereco: string, referencia: string, janela: Window | null = globalThis.window ?? null): void {
  if (!janela) return;
  try {
    if (!janela.sessionStorage) return;
  } catch {
    return;
  }
  if (ler('sessao', CHAVE_DA_ORIGEM_DA_VISITA, janela) !== null) return;
  const registro: OrigemDaVisita = {};
  let pagina: URL;
  try {
    pagina = new URL(endereco);
  } catch {
    return;
  }
  for (const c of CAMPOS) {
    const v = (pagina.searchParams.get(c) ?? '').trim();
    if (v !== '') registro[c] = v.slice(0, 100);
  }
  try {
    if (referencia) {
      const de = semWww(new URL(referencia).hostname);
      const aqui = semWww(pagina.hostname);
      if (de !== '' && !subdominio(de, aqui)) registro.ref = de.slice(0, 200);
    }
  } catch {
    // a referrer that does not parse is no referrer
  }
  gravar('sessao', CHAVE_DA_ORIGEM_DA_VISITA, JSON.stringify(registro), janela);
}

export function lerOrigemDaVisita(janela: Window | null = globalThis.window ?? null): OrigemDaVisita {
  const t = ler('sessao', CHAVE_DA_ORIGEM_DA_VISITA, janela);
  if (t === null) return {};
  try {
    const v = JSON.parse(t) as Record<string, unknown>;
    const out: OrigemDaVisita = {};
    for (const c of [...CAMPOS, 'ref'] as const) {
      if (typeof v?.[c] === 'string') {
        const s = (v[c] as string).trim().slice(0, 200);
        if (s !== '') out[c] = s;
      }
    }
    return out;
  } catch {
    return {};
  }
}

export function consultaDeOrigem(caminho: string | null | undefined, registro: OrigemDaVisita): string {
  const q = new URLSearchParams();
  if (typeof caminho === 'string' && caminho.startsWith('/')) q.set('de', caminho);
  for (const c of [...CAMPOS, 'ref'] as const) if (registro[c]) q.set(c, registro[c] as string);
  const t = q.toString();
  return t === '' ? '' : `?${t}`;
}
