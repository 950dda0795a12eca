import { Injectable, InjectionToken, computed, inject, signal } from '@angular/core';

import { JANELA, dentroDoApp } from './ambiente';

export function ehIos(userAgent: string, platform: string, toques: number): boolean {
  return /iPad|iPhone|iPod/.test(userAgent) || (platform === 'MacIntel' && toques > 1);
}

export function ehComputador(userAgent: string, platform: string, toques: number): boolean {
  if (ehIos(userAgent, platform, toques)) return false;
  if (/Android|Mobi|CrOS|iPhone|iPad|Tablet|Silk|KAIOS/i.test(userAgent)) return false;
  return /Windows|Macintosh|Mac OS X|Linux|X11/.test(userAgent);
}

export interface AmbienteDeInstalacao {
  readonly janela: Window | null;
  ehIos(): boolean;
  ehComputador(): boolean;
  abertoComoApp(): boolean;
}

export const AMBIENTE_DE_INSTALACAO = new InjectionToken<AmbienteDeInstalacao>('AMBIENTE_DE_INSTALACAO', {
  providedIn: 'root',
  factory: (): AmbienteDeInstalacao => {
    const janela = inject(JANELA);
    if (!janela) return { janela: null, ehIos: () => false, ehComputador: () => false, abertoComoApp: () => false };
    const nav = janela.navigator;
    const dados = () => [nav.userAgent ?? '', nav.platform ?? '', nav.maxTouchPoints ?? 0] as const;
    return {
      janela,
      ehIos: () => ehIos(...dados()),
      ehComputador: () => ehComputador(...dados()),
      abertoComoApp: () => {
        if (dentroDoApp(janela)) return true;
        if ((nav as Navigator & { standalone?: boolean }).standalone === true) return true;
        try {
          return ['standalone', 'minimal-ui', 'window-controls-overlay'].some(
            (m) => janela.matchMedia?.(`(display-mode: ${m})`).matches,
          );
        } catch {
          return false;
        }
      },
    };
  },
});

interface PedidoDeInstalacao extends Event {
  prompt(): Promise<unknown>;
  userChoice: Promise<{ outcome: 'accepted' | 'dismissed' }>;
}

export type ComoInstalar = 'pedido' | 'ios' | 'computador' | null;

/** Whether and how the site can be installed as an application. */
@Injectable({ providedIn: 'root' })
export class Instalacao {
  private readonly ambiente = inject(AMBIENTE_DE_INSTALACAO);
  private pedido: PedidoDeInstalacao | null = null;
  private ligado = false;

  readonly temPedido = signal(false);
  readonly ios = signal(false);
  readonly computador = signal(false);
  readonly instalado = signal(false);
  readonly emAba = signal(false);
  private readonly avisoDeAbaDispensado = signal(false);

  readonly comoInstalar = computed<ComoInstalar>(() => {
    if (this.instalado()) return null;
    if (this.temPedido()) return 'pedido';
    if (this.ios()) return 'ios';
    if (this.computador()) return 'computador';
    return null;
  });
  readonly ofereceDownload = computed(() => !this.instalado() && this.computador());
  readonly abriuEmAba = computed(() => this.emAba() && !this.avisoDeAbaDispensado());

  ligar(): void {
    if (this.ligado) return;
    this.ligado = true;
    if (this.ambiente.abertoComoApp()) {
      this.instalado.set(true);
      return;
    }
    this.ios.set(this.ambiente.ehIos());
    this.computador.set(this.ambiente.ehComputador());
    const j = this.ambiente.janela;
    if (!j) return;
    j.addEventListener('beforeinstallprompt', (ev) => {
      ev.preventDefault();
      this.pedido = ev as PedidoDeInstalacao;
      this.temPedido.set(true);
    });
    j.addEventListener('appinstalled', () => {
      this.pedido = null;
      this.temPedido.set(false);
      this.instalado.set(true);
    });
  }

  marcarAbertoPeloIcone(): void {
    if (this.ambiente.abertoComoApp() || this.ambiente.ehIos()) return;
    this.emAba.set(true);
  }

  dispensarAvisoDeAba(): void {
    this.avisoDeAbaDispensado.set(true);
  }

  async instalar(): Promise<'aceito' | 'recusado' | 'indisponivel'> {
    const p = this.pedido;
    if (!p) return 'indisponivel';
    this.pedido = null;
    this.temPedido.set(false);
    try {
      await p.prompt();
      const escolha = await p.userChoice;
      if (escolha.outcome === 'accepted') {
        this.instalado.set(true);
        return 'aceito';
      }
      return 'recusado';
    } catch {
      return 'indisponivel';
    }
  }
}
