// The A3 bridge of development hosts: scripted scenarios in place of the
// service and the program, so that every screen of the A3 tab can be seen.
import type { A3Certificate } from './janela-do-token';
import type { Assinatura, ContextoDaPonte, PassoA3, Procura, SituacaoDoApp } from './ponte-a3';

export const CENARIOS_A3 = ['ok', 'sem-app', 'fechado', 'sem-token', 'sem-driver', 'varios', 'pin-errado', 'pin-bloqueado', 'vencido', 'nao-icp', 'lento', 'no-app', 'ligado'] as const;
export type CenarioA3 = (typeof CENARIOS_A3)[number];

export function cenarioA3(valor: string | null | undefined, ligacao: string | undefined, dentroDoApp: boolean): CenarioA3 {
  if (dentroDoApp) return 'no-app';
  if (valor === null || valor === undefined) return ligacao === 'com' ? 'ligado' : 'ok';
  return (CENARIOS_A3 as readonly string[]).includes(valor) ? (valor as CenarioA3) : 'ok';
}

const dormir = (ms: number) => new Promise<void>((ok) => setTimeout(ok, ms));

const amostra = (mais: Partial<A3Certificate>): A3Certificate => ({
  id: 'sim-cpf', titular: 'Maria Aparecida da Silva', cpf: '123.456.789-09', cnpj: null, emissor: 'AC Exemplo RFB v5',
  tipo: 'e-CPF A3', validoAte: '2028-06-30', icpBrasil: true, dispositivo: 'SafeNet eToken 5110', ...mais,
});

export const CERTIFICADOS_DE_AMOSTRA = {
  cpf: amostra({}),
  cnpj: amostra({ id: 'sim-cnpj', titular: 'Exemplo Serviços LTDA', cpf: null, cnpj: '12.345.678/0001-90', tipo: 'e-CNPJ A3' }),
  vencido: amostra({ id: 'sim-vencido', validoAte: '2023-03-31' }),
  naoIcp: amostra({ id: 'sim-nao-icp', icpBrasil: false, emissor: 'Exemplo CA Internacional', tipo: 'Certificado pessoal' }),
};

export class PonteA3Simulada {
  readonly real = false;
  private esperou = false;
  private restantes = 3;

  constructor(private readonly cenario: CenarioA3) {}

  usar(_contexto: ContextoDaPonte): void {}

  get codigo(): string | null {
    return '4821';
  }

  get linkParaAbrir(): string {
    return 'tolvanesk://assinar-a3';
  }

  private espera(ms: number): Promise<void> {
    return dormir(this.cenario === 'lento' ? ms * 8 : ms);
  }

  async procurarApp(): Promise<SituacaoDoApp> {
    await this.espera(500);
    switch (this.cenario) {
      case 'no-app':
        return 'dentro-do-app';
      case 'ligado':
        return 'ligado';
      case 'sem-app':
        return 'nao-instalado';
      case 'fechado':
        return this.esperou ? 'aberto' : 'fechado';
      default:
        return 'aberto';
    }
  }

  async esperarApp(): Promise<boolean> {
    await this.espera(1200);
    this.esperou = true;
    return true;
  }

  async procurarCertificados(): Promise<Procura> {
    await this.espera(700);
    const c = CERTIFICADOS_DE_AMOSTRA;
    switch (this.cenario) {
      case 'sem-token':
        return { tipo: 'sem-token' };
      case 'sem-driver':
        return { tipo: 'sem-driver', dispositivo: 'Watchdata ProxKey (USB)' };
      case 'varios':
        return { tipo: 'certificados', certificados: [c.cpf, c.cnpj, c.vencido] };
      case 'vencido':
        return { tipo: 'certificados', certificados: [c.vencido] };
      case 'nao-icp':
        return { tipo: 'certificados', certificados: [c.naoIcp] };
      default:
        return { tipo: 'certificados', certificados: [c.cpf] };
    }
  }

  async assinar(_cert: A3Certificate, _pin: string, aoPasso: (p: PassoA3) => void): Promise<Assinatura | null> {
    await this.espera(400);
    if (this.cenario === 'pin-errado') {
      this.restantes = Math.max(1, this.restantes - 1);
      return { tipo: 'pin-errado', restantes: this.restantes };
    }
    if (this.cenario === 'pin-bloqueado') return { tipo: 'pin-bloqueado' };
    aoPasso('conferindo');
    await this.espera(500);
    aoPasso('no-token');
    await this.espera(900);
    aoPasso('selando');
    await this.espera(700);
    aoPasso('pronto');
    return { tipo: 'assinado', resultado: {} };
  }

  parar(): void {}
}
