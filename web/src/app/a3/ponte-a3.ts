// The signing page's side of A3 signing: a request at the service, handed to
// the desktop program (a3_atender inside it, a tolvanesk:// link elsewhere),
// then followed by polling its state until the program reports certificates,
// a missing token or a finished signature.
import { HttpClient, HttpErrorResponse, HttpHeaders } from '@angular/common/http';
import { firstValueFrom } from 'rxjs';

import { gravar, ler } from '../nucleo/armazenamento';
import { invokeDaPonte } from '../sessao/ponte';
import type { A3Certificate } from './janela-do-token';

export const MARCA_DO_APP = 'tolvanesk:a3-app-ja-atendeu';
export const RITMO_MS = 1500;
export const ESPERA_DO_APP_MS = 12_000;
export const ESPERA_LONGA_MS = 600_000;

export interface A3Request {
  id: string;
  link: string;
  codigo: string;
}

export interface A3Situation {
  estado: string;
  appConectado: boolean;
  certificados: A3Certificate[];
  dispositivo?: string;
  erro?: { mensagem: string };
  pinsErrados: number;
  restantes: number | null;
  resultado?: Record<string, unknown>;
}

export type MotivoDaRecusa = 'vencido' | 'nao-icp' | 'outro' | null;
export type PassoA3 = 'conferindo' | 'no-token' | 'selando' | 'pronto';
export type SituacaoDoApp = 'dentro-do-app' | 'nao-instalado' | 'fechado' | 'aberto' | 'ligado';
export type Procura = { tipo: 'certificados'; certificados: A3Certificate[] } | { tipo: 'sem-token' } | { tipo: 'sem-driver'; dispositivo: string } | { tipo: 'erro'; mensagem: string };
export type Assinatura = { tipo: 'assinado'; resultado: Record<string, unknown> } | { tipo: 'pin-bloqueado' } | { tipo: 'cancelado' } | { tipo: 'erro'; mensagem: string } | { tipo: 'pin-errado'; restantes: number };

const texto = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const obj = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A certificate's fields copied one by one; null when an essential one is missing. */
export function comoA3Certificate(v: unknown): A3Certificate | null {
  if (!obj(v) || typeof v['id'] !== 'string') return null;
  const c: A3Certificate = {
    id: v['id'],
    titular: texto(v['titular']) ?? '',
    cpf: texto(v['cpf']),
    cnpj: texto(v['cnpj']),
    emissor: texto(v['emissor']) ?? '',
    tipo: texto(v['tipo']) ?? '',
    validoAte: texto(v['validoAte']) ?? '',
    icpBrasil: v['icpBrasil'] === true,
    dispositivo: texto(v['dispositivo']) ?? '',
    ...('recusa' in v ? { recusa: texto(v['recusa']) } : {}),
    ...(typeof v['mensagem'] === 'string' ? { mensagem: v['mensagem'] } : {}),
  };
  return c;
}

export function comoA3Situation(v: unknown): A3Situation {
  const o = obj(v) ? v : {};
  const erro = obj(o['erro']) && typeof o['erro']['mensagem'] === 'string' ? { mensagem: o['erro']['mensagem'] } : undefined;
  return {
    estado: texto(o['estado']) ?? '',
    appConectado: o['appConectado'] === true,
    certificados: Array.isArray(o['certificados']) ? o['certificados'].map(comoA3Certificate).filter((c): c is A3Certificate => c !== null) : [],
    ...(typeof o['dispositivo'] === 'string' ? { dispositivo: o['dispositivo'] } : {}),
    ...(erro ? { erro } : {}),
    pinsErrados: typeof o['pinsErrados'] === 'number' ? o['pinsErrados'] : 0,
    restantes: typeof o['restantes'] === 'number' ? o['restantes'] : null,
    ...(obj(o['resultado']) ? { resultado: o['resultado'] } : {}),
  };
}

/** Why a certificate cannot sign here, or null. An ICP-Brasil certificate is valid through 23:59:59 local of its last day. */
export function motivoDaRecusa(c: A3Certificate, agora = Date.now()): MotivoDaRecusa {
  if (c.recusa !== undefined) {
    if (c.recusa === null) return null;
    return c.recusa === 'vencido' || c.recusa === 'nao-icp' ? c.recusa : 'outro';
  }
  if (!c.icpBrasil) return 'nao-icp';
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(c.validoAte);
  if (m && new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 23, 59, 59).getTime() < agora) return 'vencido';
  return null;
}

/** The error text of a failed service call. */
export function textoDaFalha(e: unknown): string {
  if (e instanceof HttpErrorResponse || (obj(e) && 'status' in e)) {
    const corpo = (e as { error?: unknown }).error;
    if (obj(corpo) && typeof corpo['message'] === 'string' && corpo['message'].trim()) return corpo['message'];
    if ((e as { status?: unknown }).status === 0) return 'Sem conexão com o Tolvanesk. Confira a internet e tente de novo.';
  }
  return 'Não foi possível falar com o Tolvanesk agora. Tente de novo.';
}

/** The service calls of the signing page that A3 signing makes. */
export class ServicoDeAssinatura {
  constructor(
    private readonly http: HttpClient,
    private readonly api: string,
  ) {}

  private base(token: string): string {
    return `${this.api}/assinar/${encodeURIComponent(token)}`;
  }

  async criarPedido(token: string): Promise<A3Request> {
    const r = await firstValueFrom(this.http.post<unknown>(`${this.base(token)}/icp/a3/pedido`, {}));
    if (!obj(r) || typeof r['id'] !== 'string' || typeof r['link'] !== 'string') throw new Error('Resposta sem o pedido.');
    return { id: r['id'], link: r['link'], codigo: texto(r['codigo']) ?? '' };
  }

  async situacao(token: string, id: string): Promise<A3Situation> {
    return comoA3Situation(await firstValueFrom(this.http.get<unknown>(`${this.base(token)}/icp/a3/pedido/${encodeURIComponent(id)}`)));
  }

  async escolher(token: string, id: string, certificado: string, assinatura: unknown, bearer: string | null): Promise<void> {
    const headers = bearer ? new HttpHeaders({ Authorization: `Bearer ${bearer}` }) : undefined;
    await firstValueFrom(this.http.post(`${this.base(token)}/icp/a3/pedido/${encodeURIComponent(id)}/escolha`, { certificado, assinatura }, { headers }));
  }

  async cancelar(token: string, id: string): Promise<void> {
    await firstValueFrom(this.http.delete(`${this.base(token)}/icp/a3/pedido/${encodeURIComponent(id)}`));
  }
}

export interface ContextoDaPonte {
  token: string;
  bearer: () => string | null;
  entrada: () => unknown;
}

const dormir = (ms: number) => new Promise<void>((ok) => setTimeout(ok, ms));

/** The A3 bridge of the signing page. */
export class PonteA3 {
  readonly real = true;
  private contexto: ContextoDaPonte | null = null;
  private pedido: A3Request | null = null;
  private parado = false;
  private pinsVistos = 0;
  private jaPerguntou = false;

  constructor(
    private readonly servico: ServicoDeAssinatura,
    private readonly janela: Window | null,
    private readonly ritmo = RITMO_MS,
  ) {}

  usar(contexto: ContextoDaPonte): void {
    this.contexto = contexto;
  }

  get codigo(): string | null {
    return this.pedido?.codigo || null;
  }

  get linkParaAbrir(): string {
    return this.pedido?.link ?? 'tolvanesk://assinar-a3';
  }

  private token(): string {
    if (!this.contexto) throw new Error('A ponte do A3 precisa do token do link (usar).');
    return this.contexto.token;
  }

  private async ler(): Promise<A3Situation> {
    if (!this.pedido) throw new Error('Sem pedido.');
    return this.servico.situacao(this.token(), this.pedido.id);
  }

  private marcar(): void {
    gravar('local', MARCA_DO_APP, '1', this.janela);
  }

  async procurarApp(): Promise<SituacaoDoApp> {
    this.parado = false;
    this.pinsVistos = 0;
    this.pedido = await this.servico.criarPedido(this.token());
    const invocar = invokeDaPonte(this.janela);
    if (invocar) {
      await invocar('a3_atender', { link: this.pedido.link });
      return 'dentro-do-app';
    }
    const r = this.jaPerguntou || ler('local', MARCA_DO_APP, this.janela) === '1' ? 'fechado' : 'nao-instalado';
    this.jaPerguntou = true;
    return r;
  }

  async esperarApp(): Promise<boolean> {
    const fim = Date.now() + ESPERA_DO_APP_MS;
    while (!this.parado && Date.now() < fim) {
      await dormir(this.ritmo);
      if (this.parado) break;
      const s = await this.ler().catch(() => null);
      if (s?.appConectado) {
        this.marcar();
        return true;
      }
    }
    return false;
  }

  async procurarCertificados(): Promise<Procura> {
    if (!this.pedido) await this.procurarApp();
    const fim = Date.now() + ESPERA_LONGA_MS;
    let primeira = true;
    while (!this.parado && Date.now() < fim) {
      if (!primeira) await dormir(this.ritmo);
      primeira = false;
      if (this.parado) break;
      let s: A3Situation;
      try {
        s = await this.ler();
      } catch (e) {
        return { tipo: 'erro', mensagem: textoDaFalha(e) };
      }
      if (s.appConectado) this.marcar();
      switch (s.estado) {
        case 'escolher':
        case 'aguardando-pin':
          return { tipo: 'certificados', certificados: s.certificados };
        case 'sem-token':
          return { tipo: 'sem-token' };
        case 'sem-driver':
          return { tipo: 'sem-driver', dispositivo: s.dispositivo ?? 'Token' };
        case 'erro':
          return { tipo: 'erro', mensagem: s.erro?.mensagem ?? 'O pedido parou com um erro.' };
      }
    }
    return { tipo: 'sem-token' };
  }

  /** Signs with the chosen certificate; `null` when the page stopped the bridge meanwhile. */
  async assinar(cert: A3Certificate, _pin: string, aoPasso: (p: PassoA3) => void, aoPinErrado: (restantes: number | null) => void): Promise<Assinatura | null> {
    const entrada = this.contexto?.entrada() ?? null;
    if (!this.pedido || entrada === null || entrada === undefined) return { tipo: 'erro', mensagem: 'Preencha os seus dados antes de assinar.' };
    try {
      await this.servico.escolher(this.token(), this.pedido.id, cert.id, entrada, this.contexto?.bearer() ?? null);
    } catch (e) {
      return { tipo: 'erro', mensagem: textoDaFalha(e) };
    }
    const fim = Date.now() + ESPERA_LONGA_MS;
    let passos = false;
    while (!this.parado && Date.now() < fim) {
      await dormir(this.ritmo);
      if (this.parado) return null;
      let s: A3Situation;
      try {
        s = await this.ler();
      } catch (e) {
        return { tipo: 'erro', mensagem: textoDaFalha(e) };
      }
      if (s.pinsErrados > this.pinsVistos) {
        this.pinsVistos = s.pinsErrados;
        aoPinErrado(s.restantes);
      }
      switch (s.estado) {
        case 'assinando':
          if (!passos) {
            passos = true;
            for (const p of ['conferindo', 'no-token', 'selando'] as const) aoPasso(p);
          }
          break;
        case 'pronto':
          if (!passos) aoPasso('selando');
          aoPasso('pronto');
          return { tipo: 'assinado', resultado: s.resultado ?? {} };
        case 'pin-bloqueado':
          return { tipo: 'pin-bloqueado' };
        case 'escolher':
        case 'sem-token':
          return { tipo: 'cancelado' };
        case 'erro':
          return { tipo: 'erro', mensagem: s.erro?.mensagem ?? 'A assinatura não foi concluída.' };
      }
    }
    if (this.parado) return null;
    return { tipo: 'erro', mensagem: 'O tempo para assinar com o token acabou. Comece de novo.' };
  }

  parar(): void {
    this.parado = true;
    const p = this.pedido;
    if (p && this.contexto) void this.servico.cancelar(this.contexto.token, p.id).catch(() => undefined);
  }
}
