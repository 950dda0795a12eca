// The access functions to the shell's page bridge. Inside the desktop
// program the shell puts `window.__TOLVANESK_IPC__` in every frame; its one
// operation, invoke, posts to the command channel. None of these functions
// lets an error reach a page: without the bridge, with a refused command or a
// failing one they answer null or false.
import { naOrigemLocal } from '../nucleo/ambiente';
import { ORIGEM_LOCAL_DA_COMPILACAO } from '../nucleo/compilacao';

export interface OpcoesDaChamada {
  headers?: Record<string, string>;
}

export type Invocar = (comando: string, argumentos?: unknown, opcoes?: OpcoesDaChamada) => Promise<unknown>;

export interface RegistroDeSessao {
  accessToken: string;
  user: Record<string, unknown>;
}

type JanelaComPonte = {
  __TOLVANESK_DESKTOP__?: unknown;
  __TOLVANESK_IPC__?: { invoke?: unknown };
  location?: { protocol: string; host: string };
};

function janelaAtual(): JanelaComPonte | null {
  return typeof window !== 'undefined' ? (window as unknown as JanelaComPonte) : null;
}

/** The bridge's invoke bound to the bridge, without looking at the desktop marker. */
export function invokeDaPonte(janela: unknown = janelaAtual()): Invocar | null {
  try {
    const ipc = (janela as JanelaComPonte | null)?.__TOLVANESK_IPC__;
    if (!ipc || typeof ipc.invoke !== 'function') return null;
    return (ipc.invoke as Invocar).bind(ipc);
  } catch {
    return null;
  }
}

/** The bridge, only when the desktop marker is set and the bridge offers invoke. */
export function ponteNativa(janela: unknown = janelaAtual()): Invocar | null {
  try {
    if (!(janela as JanelaComPonte | null)?.__TOLVANESK_DESKTOP__) return null;
  } catch {
    return null;
  }
  return invokeDaPonte(janela);
}

/** Calls a command and answers its result, or null on any failure. */
export async function chamarOuNulo(invocar: Invocar | null, comando: string, argumentos?: unknown, opcoes?: OpcoesDaChamada): Promise<unknown> {
  if (!invocar) return null;
  try {
    const r = await invocar(comando, argumentos, opcoes);
    return r === undefined ? null : r;
  } catch {
    return null;
  }
}

function local(janela: unknown, origemLocal: string): boolean {
  try {
    return naOrigemLocal((janela as JanelaComPonte | null)?.location ?? null, origemLocal);
  } catch {
    return false;
  }
}

/** A site page inside the desktop program's panel. */
export function noPainelDoApp(janela: unknown = janelaAtual(), origemLocal = ORIGEM_LOCAL_DA_COMPILACAO): boolean {
  return ponteNativa(janela) !== null && !local(janela, origemLocal);
}

function ehObjeto(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** A record with a text accessToken and an object user, else null. */
export function comoRegistroDeSessao(v: unknown): RegistroDeSessao | null {
  if (!ehObjeto(v) || typeof v['accessToken'] !== 'string' || !ehObjeto(v['user'])) return null;
  return { accessToken: v['accessToken'], user: v['user'] };
}

function ponteDoPainel(janela: unknown, origemLocal: string): Invocar | null {
  const p = ponteNativa(janela);
  return p && !local(janela, origemLocal) ? p : null;
}

export async function lerSessaoDoApp(janela: unknown = janelaAtual(), origemLocal = ORIGEM_LOCAL_DA_COMPILACAO): Promise<RegistroDeSessao | null> {
  return comoRegistroDeSessao(await chamarOuNulo(ponteDoPainel(janela, origemLocal), 'app_sessao'));
}

export async function appTemSessao(janela: unknown = janelaAtual(), origemLocal = ORIGEM_LOCAL_DA_COMPILACAO): Promise<boolean> {
  const p = ponteDoPainel(janela, origemLocal);
  if (!p) return false;
  try {
    await p('app_sessao');
    return true;
  } catch {
    return false;
  }
}

export function guardarSessaoNoApp(sessao: RegistroDeSessao | null, janela: unknown = janelaAtual(), origemLocal = ORIGEM_LOCAL_DA_COMPILACAO): void {
  void chamarOuNulo(ponteDoPainel(janela, origemLocal), 'app_sessao_guardar', { sessao });
}

export async function entrarPeloNavegador(provedor: string | null | undefined, janela: unknown = janelaAtual()): Promise<boolean> {
  const p = ponteNativa(janela);
  if (!p) return false;
  try {
    await p('app_entrar_pelo_navegador', { provedor: provedor ?? null });
    return true;
  } catch {
    return false;
  }
}

/** Bytes of a raw answer: a byte buffer, a typed array or an array of byte values. */
export function bytesDaResposta(v: unknown): Uint8Array | null {
  if (v instanceof ArrayBuffer) return new Uint8Array(v.slice(0));
  if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer.slice(v.byteOffset, v.byteOffset + v.byteLength) as ArrayBuffer);
  if (Array.isArray(v) && v.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)) return Uint8Array.from(v as number[]);
  return null;
}

/** The document the editor handed over for signing, as a PDF file; null when there is none. */
export async function tomarDocumentoParaAssinar(janela: unknown = janelaAtual()): Promise<File | null> {
  const p = ponteNativa(janela);
  if (!p) return null;
  try {
    const pendente = await p('assinatura_pendente');
    if (!ehObjeto(pendente) || typeof pendente['nome'] !== 'string') return null;
    const bytes = bytesDaResposta(await p('assinatura_tomar'));
    if (!bytes || bytes.length === 0) return null;
    return new File([bytes as BlobPart], pendente['nome'], { type: 'application/pdf' });
  } catch {
    return null;
  }
}
