// The digital signatures of the document shown, as the page lists them: who
// signed (the common name of the signing certificate, read from the
// signature's PKCS#7 with node-forge), when (the signature's own date), and
// what is known of its validity. Nothing here checks a signature: without a
// check the state is "não verificada", never "válida".

export type EstadoDaAssinatura = 'valida' | 'invalida' | 'naoVerificada';

export interface AssinaturaMostrada {
  readonly quem: string | null;
  readonly quando: string | null;
  readonly estado: EstadoDaAssinatura;
}

/** A PDF date (D:YYYYMMDDHHmmSS+HH'mm') as a date of the language, or null. */
export function dataDaAssinatura(texto: string, idioma: string): string | null {
  const m = /^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(?:([+-Z])(\d{2})?'?(\d{2})?'?)?/.exec(texto.trim());
  if (!m) return null;
  const n = (i: number, padrao: number) => (m[i] ? Number(m[i]) : padrao);
  let utc = Date.UTC(n(1, 0), n(2, 1) - 1, n(3, 1), n(4, 0), n(5, 0), n(6, 0));
  if (m[7] === '+' || m[7] === '-') utc -= (m[7] === '+' ? 1 : -1) * (n(8, 0) * 60 + n(9, 0)) * 60000;
  const d = new Date(utc);
  if (Number.isNaN(d.getTime())) return null;
  return new Intl.DateTimeFormat(idioma, { dateStyle: 'short', timeStyle: 'short' }).format(d);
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

export async function assinaturasMostradas(lidas: readonly { conteudo: Uint8Array; quando: string }[], idioma: string): Promise<AssinaturaMostrada[]> {
  const out: AssinaturaMostrada[] = [];
  for (const a of lidas) out.push({ quem: await signatario(a.conteudo), quando: dataDaAssinatura(a.quando, idioma), estado: 'naoVerificada' });
  return out;
}
