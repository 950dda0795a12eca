// Signing with an A1 certificate (a PKCS#12 file and its password) in the
// page: the file is opened with node-forge, the key is imported into the
// browser's cryptography as a non-extractable signing key, and signatures
// are CMS SignedData (RFC 5652) around the signed attributes the service sent.
import forge from 'node-forge';

import { binario, deBase64, deBinario, paraBase64 } from '../nucleo/base64';

export const ERROS_DO_A1 = {
  senha: 'Senha incorreta, ou o arquivo não é um certificado A1 (.pfx ou .p12).',
  semChave: 'O arquivo não traz a chave do certificado.',
  semPar: 'Nenhum certificado do arquivo corresponde à chave.',
} as const;

export class ErroDoA1 extends Error {
  override name = 'ErroDoA1';
}

export interface CertificadoAberto {
  cadeia: Uint8Array[];
  titular: string;
  emissor: string;
  validoAte: Date;
  cpf: string | null;
  chave: CryptoKey;
}

const OID = {
  signedData: '1.2.840.113549.1.7.2',
  data: '1.2.840.113549.1.7.1',
  sha256: '2.16.840.1.101.3.4.2.1',
  rsa: '1.2.840.113549.1.1.1',
  san: '2.5.29.17',
  dadosPessoais: '2.16.76.1.3.1',
};
const ALGORITMO = { name: 'RSASSA-PKCS1-v1_5', hash: 'SHA-256' } as const;

/* forge's values, as far as this module reads them. */
interface No {
  tagClass: number;
  type: number;
  constructed: boolean;
  value: No[] | string;
}
interface CertificadoForge {
  publicKey: { n?: { equals(o: unknown): boolean } };
  subject: { hash: string; getField(n: string): { value: string } | null };
  issuer: { hash: string; getField(n: string): { value: string } | null };
  validity: { notAfter: Date };
}

const a = forge.asn1;

export { deBase64, paraBase64 };

function der(no: No): Uint8Array {
  return deBinario(a.toDer(no).getBytes());
}

function lerDer(bytes: Uint8Array): No {
  return a.fromDer(forge.util.createBuffer(binario(bytes)), { strict: true, parseAllBytes: true, decodeBitStrings: false });
}

/** The common name without the ":" and 11 to 14 digits of the CPF or CNPJ that ICP-Brasil names carry. */
export function titularDoNome(cn: string): string {
  return cn.replace(/:\d{11,14}$/, '');
}

/** The CPF (characters 9 to 19) of the ICP-Brasil personal-data other-name, or null. */
export function cpfDoCertificado(derDoCertificado: Uint8Array): string | null {
  try {
    const tbs = (lerDer(derDoCertificado).value as No[])[0];
    const extensoes = (tbs.value as No[]).find((n) => n.tagClass === a.Class.CONTEXT_SPECIFIC && n.type === 3);
    if (!extensoes) return null;
    for (const ext of (extensoes.value as No[])[0].value as No[]) {
      const partes = ext.value as No[];
      if (a.derToOid(partes[0].value as string) !== OID.san) continue;
      const nomes = a.fromDer(partes[partes.length - 1].value as string) as No;
      for (const gn of nomes.value as No[]) {
        if (gn.tagClass !== a.Class.CONTEXT_SPECIFIC || gn.type !== 0 || !gn.constructed) continue;
        const [tipo, valor] = gn.value as No[];
        if (a.derToOid(tipo.value as string) !== OID.dadosPessoais) continue;
        const interno = (valor.value as No[])[0];
        const texto = typeof interno?.value === 'string' ? interno.value : '';
        const cpf = texto.slice(8, 19);
        return /^\d{11}$/.test(cpf) ? cpf : null;
      }
      return null;
    }
    return null;
  } catch {
    return null;
  }
}

/** Opens a PKCS#12 file: the key becomes a non-extractable signing key; the chain starts with the signer. */
export async function abrirCertificado(arquivo: Uint8Array, senha: string): Promise<CertificadoAberto> {
  let p12: { getBags(f: { bagType: string }): Record<string, { key?: unknown; cert?: CertificadoForge | null }[] | undefined> };
  try {
    p12 = forge.pkcs12.pkcs12FromAsn1(lerDer(arquivo), false, senha);
  } catch {
    throw new ErroDoA1(ERROS_DO_A1.senha);
  }
  const sacos = (tipo: string) => p12.getBags({ bagType: tipo })[tipo] ?? [];
  const chaveForge = [...sacos(forge.pki.oids.pkcs8ShroudedKeyBag), ...sacos(forge.pki.oids.keyBag)].find((b) => b.key)?.key as
    | { n: { equals(o: unknown): boolean } }
    | undefined;
  if (!chaveForge) throw new ErroDoA1(ERROS_DO_A1.semChave);
  const certificados = sacos(forge.pki.oids.certBag)
    .map((b) => b.cert)
    .filter((c): c is CertificadoForge => !!c);
  const signatario = certificados.find((c) => c.publicKey.n?.equals(chaveForge.n));
  if (!signatario) throw new ErroDoA1(ERROS_DO_A1.semPar);
  const cadeia = [signatario];
  const resto = certificados.filter((c) => c !== signatario);
  for (;;) {
    const ultimo = cadeia[cadeia.length - 1];
    const i = resto.findIndex((c) => c.subject.hash === ultimo.issuer.hash);
    if (i < 0) break;
    cadeia.push(...resto.splice(i, 1));
  }
  cadeia.push(...resto);
  const pkcs8 = der(forge.pki.wrapRsaPrivateKey(forge.pki.privateKeyToAsn1(chaveForge)));
  let chave: CryptoKey;
  try {
    chave = await crypto.subtle.importKey('pkcs8', pkcs8 as BufferSource, ALGORITMO, false, ['sign']);
  } finally {
    pkcs8.fill(0);
  }
  const ders = cadeia.map((c) => der(forge.pki.certificateToAsn1(c)));
  const cn = signatario.subject.getField('CN')?.value ?? '';
  return {
    cadeia: ders,
    titular: titularDoNome(cn),
    emissor: signatario.issuer.getField('CN')?.value ?? '',
    validoAte: signatario.validity.notAfter,
    cpf: cpfDoCertificado(ders[0]),
    chave,
  };
}

const algoritmo = (oid: string) => a.create(a.Class.UNIVERSAL, a.Type.SEQUENCE, true, [
  a.create(a.Class.UNIVERSAL, a.Type.OID, false, a.oidToDer(oid).getBytes()),
  a.create(a.Class.UNIVERSAL, a.Type.NULL, false, ''),
]);
const inteiro = (n: number) => a.create(a.Class.UNIVERSAL, a.Type.INTEGER, false, a.integerToDer(n).getBytes());

/** Detached CMS SignedData over the signed-attributes set, signed with the opened key. */
export async function assinarAtributos(atributos: Uint8Array, cert: CertificadoAberto): Promise<Uint8Array> {
  const assinatura = new Uint8Array(await crypto.subtle.sign(ALGORITMO, cert.chave, atributos as BufferSource));
  const conjunto = lerDer(atributos);
  const tbs = (lerDer(cert.cadeia[0]).value as No[])[0].value as No[];
  const desloc = tbs[0].tagClass === a.Class.CONTEXT_SPECIFIC && tbs[0].type === 0 ? 1 : 0;
  const serial = tbs[desloc];
  const emissor = tbs[desloc + 2];
  const signerInfo = a.create(a.Class.UNIVERSAL, a.Type.SEQUENCE, true, [
    inteiro(1),
    a.create(a.Class.UNIVERSAL, a.Type.SEQUENCE, true, [emissor, serial]),
    algoritmo(OID.sha256),
    a.create(a.Class.CONTEXT_SPECIFIC, 0, true, conjunto.value as No[]),
    algoritmo(OID.rsa),
    a.create(a.Class.UNIVERSAL, a.Type.OCTETSTRING, false, binario(assinatura)),
  ]);
  const signedData = a.create(a.Class.UNIVERSAL, a.Type.SEQUENCE, true, [
    inteiro(1),
    a.create(a.Class.UNIVERSAL, a.Type.SET, true, [algoritmo(OID.sha256)]),
    a.create(a.Class.UNIVERSAL, a.Type.SEQUENCE, true, [a.create(a.Class.UNIVERSAL, a.Type.OID, false, a.oidToDer(OID.data).getBytes())]),
    a.create(a.Class.CONTEXT_SPECIFIC, 0, true, cert.cadeia.map(lerDer)),
    a.create(a.Class.UNIVERSAL, a.Type.SET, true, [signerInfo]),
  ]);
  return der(
    a.create(a.Class.UNIVERSAL, a.Type.SEQUENCE, true, [
      a.create(a.Class.UNIVERSAL, a.Type.OID, false, a.oidToDer(OID.signedData).getBytes()),
      a.create(a.Class.CONTEXT_SPECIFIC, 0, true, [signedData]),
    ]),
  );
}
