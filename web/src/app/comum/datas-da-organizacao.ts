// Dates in the organisation's own settings (time zone and date format).
import { FUSO_PADRAO, normalizarIdioma } from '../idioma/idiomas';

export const FORMATO_PADRAO = 'dd/MM/yyyy';

let fuso = FUSO_PADRAO;
let formato = FORMATO_PADRAO;

export function definirFormatoDeData(novoFuso: unknown, novoFormato: unknown): void {
  fuso = typeof novoFuso === 'string' && novoFuso !== '' ? novoFuso : FUSO_PADRAO;
  formato = typeof novoFormato === 'string' && novoFormato !== '' ? novoFormato : FORMATO_PADRAO;
}

function idiomaDaRaiz(): string {
  const lang = typeof document !== 'undefined' ? document.documentElement?.getAttribute('lang') : null;
  return normalizarIdioma(lang) ?? 'pt-BR';
}

function localDoFormato(): string {
  if (formato === 'MM/dd/yyyy') return 'en-US';
  const l = idiomaDaRaiz();
  return l === 'en-US' ? 'en-GB' : l;
}

function formatar(d: Date, opcoes: Intl.DateTimeFormatOptions): string {
  try {
    return new Intl.DateTimeFormat(localDoFormato(), { ...opcoes, timeZone: fuso }).format(d);
  } catch {
    return new Intl.DateTimeFormat(localDoFormato(), { ...opcoes, timeZone: FUSO_PADRAO }).format(d);
  }
}

function comoData(valor: unknown): Date | null {
  if (valor === null || valor === undefined || valor === '') return null;
  const d = valor instanceof Date ? new Date(valor.getTime()) : new Date(valor as string | number);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function dataHoraDaOrganizacao(valor: unknown): string {
  const d = comoData(valor);
  return d ? formatar(d, { day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit' }) : '—';
}

export function dataDaOrganizacao(valor: unknown): string {
  if (valor === null || valor === undefined || valor === '') return '—';
  if (typeof valor === 'string') {
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(valor);
    if (m) return formato === 'MM/dd/yyyy' ? `${m[2]}/${m[3]}/${m[1]}` : `${m[3]}/${m[2]}/${m[1]}`;
  }
  const d = comoData(valor);
  return d ? formatar(d, { day: '2-digit', month: '2-digit', year: 'numeric' }) : '—';
}
