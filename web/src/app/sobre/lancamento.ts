import { CARIMBO_DA_VERSAO, CarimboDaVersao } from '../nucleo/compilacao';

/** The release this build belongs to: its version, its date and the notes "Novidades" shows. */
export const LANCAMENTO = {
  versao: '26.12.16',
  data: '2026-12-16',
  notas: ['entrarPeloNavegador', 'linuxQualquerSistema'],
} as const;

/** The front end's version: the build day in São Paulo as YY.MM.DD, or null without a build record. */
export function versaoDaCompilacao(carimbo: CarimboDaVersao | null = CARIMBO_DA_VERSAO): string | null {
  if (!carimbo) return null;
  const d = new Date(carimbo.hora);
  if (Number.isNaN(d.getTime())) return null;
  const partes = Object.fromEntries(
    new Intl.DateTimeFormat('en-US', { timeZone: 'America/Sao_Paulo', year: '2-digit', month: '2-digit', day: '2-digit' })
      .formatToParts(d)
      .map((p) => [p.type, p.value]),
  );
  return `${partes['year']}.${partes['month']}.${partes['day']}`;
}
