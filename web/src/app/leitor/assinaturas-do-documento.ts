// The digital signatures of the document shown, as the page lists them: who
// signed, when, and the verdict of the engine's validation (`assinaturas`,
// the worker's operation). Where no engine answers (the page in a browser),
// the viewer's own listing gives who and when (the common name of the
// signing certificate, read from the signature's PKCS#7 with node-forge) and
// the state "não verificada": nothing here checks a signature.

export type EstadoDaAssinatura = 'valida' | 'invalida' | 'desconhecida' | 'naoVerificada';

export interface AssinaturaMostrada {
  /** The signature field's name (empty when the list does not say). */
  readonly campo: string;
  readonly quem: string | null;
  readonly quando: string | null;
  readonly estado: EstadoDaAssinatura;
  /** What the validation said of it, in the engine's words. */
  readonly mensagens: readonly string[];
}

/**
 * A signature's time as a date of the language, or null: an ISO 8601 time
 * (the engine's) or a PDF date (D:YYYYMMDDHHmmSS+HH'mm', the viewer's).
 */
export function dataDaAssinatura(texto: string, idioma: string): string | null {
  const t = texto.trim();
  let d: Date;
  if (/^\d{4}-\d{2}-\d{2}T/.test(t)) d = new Date(t);
  else {
    const m = /^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(?:([+-Z])(\d{2})?'?(\d{2})?'?)?/.exec(t);
    if (!m) return null;
    const n = (i: number, padrao: number) => (m[i] ? Number(m[i]) : padrao);
    let utc = Date.UTC(n(1, 0), n(2, 1) - 1, n(3, 1), n(4, 0), n(5, 0), n(6, 0));
    if (m[7] === '+' || m[7] === '-') utc -= (m[7] === '+' ? 1 : -1) * (n(8, 0) * 60 + n(9, 0)) * 60000;
    d = new Date(utc);
  }
  if (Number.isNaN(d.getTime())) return null;
  return new Intl.DateTimeFormat(idioma, { dateStyle: 'short', timeStyle: 'short' }).format(d);
}

const ESTADOS: readonly EstadoDaAssinatura[] = ['valida', 'invalida', 'desconhecida'];

/** The signatures of an `assinaturas` report; null when it does not read as one. */
export function assinaturasDoRelatorio(relatorio: unknown, idioma: string): AssinaturaMostrada[] | null {
  const lista = (relatorio as { assinaturas?: unknown } | null)?.assinaturas;
  if (!Array.isArray(lista)) return null;
  const out: AssinaturaMostrada[] = [];
  for (const item of lista) {
    const a = (item ?? {}) as Record<string, unknown>;
    const texto = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v : null);
    const quando = texto(a['quando']);
    const estado = ESTADOS.find((e) => e === a['estado']) ?? 'desconhecida';
    const mensagens = Array.isArray(a['mensagens']) ? a['mensagens'].filter((m): m is string => typeof m === 'string') : [];
    out.push({ campo: texto(a['campo']) ?? '', quem: texto(a['quem']), quando: quando ? dataDaAssinatura(quando, idioma) : null, estado, mensagens });
  }
  return out;
}

/**
 * Whether writing `depois` loses a signature that `antes` still had: one
 * that was not invalid is invalid now, or is gone.
 */
export function quebraAssinatura(antes: readonly AssinaturaMostrada[], depois: readonly AssinaturaMostrada[]): boolean {
  return antes.some((a, i) => {
    if (a.estado === 'invalida' || a.estado === 'naoVerificada') return false;
    const agora = a.campo !== '' ? depois.find((d) => d.campo === a.campo) : depois[i];
    return !agora || agora.estado === 'invalida';
  });
}

/** The signer's common name in a signature's contents (DER PKCS#7), or null when it does not read. */
async function signatario(conteudo: Uint8Array): Promise<string | null> {
  try {
    const { default: forge } = await import('node-forge');
    // The contents are padded with zeros after the DER.
    let binario = '';
    for (let i = 0; i < conteudo.length; i += 0x8000) binario += String.fromCharCode(...conteudo.subarray(i, i + 0x8000));
    const asn1 = forge.asn1.fromDer(binario, { strict: false, parseAllBytes: false });
    const msg = forge.pkcs7.messageFromAsn1(asn1) as { certificates?: { subject: { getField(n: string): { value?: string } | null } }[] };
    const cn = msg.certificates?.[0]?.subject.getField('CN')?.value;
    return typeof cn === 'string' && cn.trim() !== '' ? cn : null;
  } catch {
    return null;
  }
}

/** The viewer's listing of the signatures, unchecked. */
export async function assinaturasMostradas(lidas: readonly { conteudo: Uint8Array; quando: string }[], idioma: string): Promise<AssinaturaMostrada[]> {
  const out: AssinaturaMostrada[] = [];
  for (const a of lidas) out.push({ campo: '', quem: await signatario(a.conteudo), quando: dataDaAssinatura(a.quando, idioma), estado: 'naoVerificada', mensagens: [] });
  return out;
}
