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
  semParIlegivel: 'Nenhum certificado do arquivo corresponde à chave, e um dos certificados do arquivo não pôde ser lido.',
  outraChave: 'A chave do certificado não é RSA: esta página só assina com chaves RSA.',
  atributos: 'O serviço mandou para assinar dados que não são os de uma assinatura de documento com este certificado. Nada foi assinado.',
} as const;

/** Why a certificate cannot sign documents, as the signing page tells it; null when it can. */
export type ImpedimentoDoA1 = 'ainda-nao-vale' | 'vencido' | 'sem-uso-de-assinatura' | 'sem-finalidade-de-documento';

export class ErroDoA1 extends Error {
  override name = 'ErroDoA1';
}

export interface CertificadoAberto {
  cadeia: Uint8Array[];
  titular: string;
  emissor: string;
  validoDesde: Date;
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
  usoDaChave: '2.5.29.15',
  usoEstendido: '2.5.29.37',
  sha256ComRsa: '1.2.840.113549.1.1.11',
  tipoDoConteudo: '1.2.840.113549.1.9.3',
  resumo: '1.2.840.113549.1.9.4',
  horaDaAssinatura: '1.2.840.113549.1.9.5',
  contraAssinatura: '1.2.840.113549.1.9.6',
  protecaoDoAlgoritmo: '1.2.840.113549.1.9.52',
  certificadoDoSignatario: '1.2.840.113549.1.9.16.2.12',
  certificadoDoSignatarioV2: '1.2.840.113549.1.9.16.2.47',
};
/* The hashes a signing-certificate attribute may name its certificate by. */
const RESUMOS: Record<string, string> = {
  '1.3.14.3.2.26': 'SHA-1',
  '2.16.840.1.101.3.4.2.1': 'SHA-256',
  '2.16.840.1.101.3.4.2.2': 'SHA-384',
  '2.16.840.1.101.3.4.2.3': 'SHA-512',
};
/* The purposes of an extended key usage under which a certificate signs documents: any
   purpose, e-mail protection, code signing, document signing, and the document-signing
   purposes of a reader vendor's and of an operating-system vendor's trust programmes. */
const FINALIDADES_DE_DOCUMENTO = new Set([
  '2.5.29.37.0',
  '1.3.6.1.5.5.7.3.4',
  '1.3.6.1.5.5.7.3.3',
  '1.3.6.1.5.5.7.3.36',
  '1.2.840.113583.1.1.5',
  '1.3.6.1.4.1.311.10.3.12',
]);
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
  validity: { notBefore: Date; notAfter: Date };
}

const a = forge.asn1;

export { deBase64, paraBase64 };

function der(no: No): Uint8Array {
  return deBinario(a.toDer(no).getBytes());
}

function lerDer(bytes: Uint8Array): No {
  return a.fromDer(forge.util.createBuffer(binario(bytes)), { strict: true, parseAllBytes: true, decodeBitStrings: false });
}

const filhos = (n: No | undefined): No[] => (n && Array.isArray(n.value) ? n.value : []);
const universal = (n: No | undefined | null, tipo: number, construido = false): boolean =>
  !!n && n.tagClass === a.Class.UNIVERSAL && n.type === tipo && n.constructed === construido;
const oidDe = (n: No | undefined): string => (universal(n, a.Type.OID) ? a.derToOid(n?.value as string) : '');
const mesmosBytes = (x: Uint8Array, y: Uint8Array) => x.length === y.length && x.every((b, i) => b === y[i]);

/* The to-be-signed fields of a certificate, from the serial number on (the optional version skipped). */
function camposDoCertificado(derDoCertificado: Uint8Array): No[] {
  const tbs = filhos(filhos(lerDer(derDoCertificado))[0]);
  return tbs[0]?.tagClass === a.Class.CONTEXT_SPECIFIC && tbs[0].type === 0 ? tbs.slice(1) : tbs;
}

/*
 * The modulus of the RSA public key a certificate holds, in hexadecimal without leading zeros, under
 * whatever algorithm it names the key with (rsaEncryption, RSA-PSS); null when its key is no RSA key.
 */
function moduloDoCertificado(derDoCertificado: Uint8Array): string | null {
  try {
    const chave = filhos(camposDoCertificado(derDoCertificado)[5])[1];
    if (!universal(chave, a.Type.BITSTRING)) return null;
    const [n] = filhos(a.fromDer(forge.util.createBuffer((chave?.value as string).slice(1)), { strict: true, parseAllBytes: true }));
    if (!universal(n, a.Type.INTEGER)) return null;
    return forge.util.bytesToHex(n?.value as string).replace(/^0+/, '');
  } catch {
    return null;
  }
}

/* The certificate's extensions as type and value (the value's DER still wrapped in its octet string). */
function extensoesDe(campos: No[]): { tipo: string; valor: string }[] {
  const lista = campos.find((n) => n.tagClass === a.Class.CONTEXT_SPECIFIC && n.type === 3);
  return filhos(filhos(lista)[0]).map((ext) => {
    const partes = filhos(ext);
    return { tipo: oidDe(partes[0]), valor: partes[partes.length - 1].value as string };
  });
}

/**
 * Why the certificate cannot sign documents at `agora`, read as the token signing reads it: before
 * notBefore or after the last second of notAfter; a key usage without digital signature or
 * non-repudiation (or that does not read); an extended key usage naming no document-signing
 * purpose (one that does not read names none to hold against it). Null when it can sign.
 */
export function impedimentoDeUso(derDoCertificado: Uint8Array, agora: Date): ImpedimentoDoA1 | null {
  let campos: No[];
  try {
    campos = camposDoCertificado(derDoCertificado);
  } catch {
    return null;
  }
  const hora = (n: No | undefined) =>
    universal(n, a.Type.UTCTIME) ? a.utcTimeToDate(n?.value as string) : universal(n, a.Type.GENERALIZEDTIME) ? a.generalizedTimeToDate(n?.value as string) : null;
  const [inicio, fim] = filhos(campos[3]).map(hora);
  const segundos = Math.floor(agora.getTime() / 1000);
  if (inicio && segundos < inicio.getTime() / 1000) return 'ainda-nao-vale';
  if (fim && fim.getTime() / 1000 < segundos) return 'vencido';
  let extensoes: { tipo: string; valor: string }[] = [];
  try {
    extensoes = extensoesDe(campos);
  } catch {
    extensoes = [];
  }
  const uso = extensoes.find((e) => e.tipo === OID.usoDaChave);
  if (uso) {
    // Bit 0 is digitalSignature, bit 1 nonRepudiation (contentCommitment).
    let bits = 0;
    try {
      const n = a.fromDer(uso.valor, { strict: true, parseAllBytes: true, decodeBitStrings: false }) as No;
      if (universal(n, a.Type.BITSTRING) && (n.value as string).length > 1) bits = (n.value as string).charCodeAt(1);
    } catch {
      bits = 0;
    }
    if ((bits & 0xc0) === 0) return 'sem-uso-de-assinatura';
  }
  const usos = extensoes.find((e) => e.tipo === OID.usoEstendido);
  if (usos) {
    let finalidades: string[] | null = null;
    try {
      finalidades = filhos(a.fromDer(usos.valor, { strict: true, parseAllBytes: true }) as No).map(oidDe);
    } catch {
      finalidades = null;
    }
    if (finalidades && !finalidades.some((f) => FINALIDADES_DE_DOCUMENTO.has(f))) return 'sem-finalidade-de-documento';
  }
  return null;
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
  let p12: { getBags(f: { bagType: string }): Record<string, { key?: unknown; cert?: CertificadoForge | null; asn1?: unknown }[] | undefined> };
  try {
    p12 = forge.pkcs12.pkcs12FromAsn1(lerDer(arquivo), false, senha);
  } catch {
    throw new ErroDoA1(ERROS_DO_A1.senha);
  }
  const sacos = (tipo: string) => p12.getBags({ bagType: tipo })[tipo] ?? [];
  const sacosDeChave = [...sacos(forge.pki.oids.pkcs8ShroudedKeyBag), ...sacos(forge.pki.oids.keyBag)];
  const chaveForge = sacosDeChave.find((b) => b.key)?.key as { n: { equals(o: unknown): boolean; toString(base: number): string } } | undefined;
  // A key or a certificate forge leaves unread (bag.asn1 kept) is of another type than RSA (EC,
  // RSA-PSS): the file does carry a key, one this page does not sign with.
  const ilegivel = (b: { asn1?: unknown }) => b.asn1 !== undefined;
  if (!chaveForge) throw new ErroDoA1(sacosDeChave.some(ilegivel) ? ERROS_DO_A1.outraChave : ERROS_DO_A1.semChave);
  // Every certificate of the file goes into the signature, those forge cannot read too (an EC
  // authority) as the DER the file holds. forge reads a certificate only when it can hash it for
  // its signature's algorithm; one an EC authority signed is read here without that hash (nothing
  // here checks it), so a signer under such an authority is found.
  const doArquivo = sacos(forge.pki.oids.certBag).flatMap((b) => {
    if (b.cert) return [{ cert: b.cert, der: der(forge.pki.certificateToAsn1(b.cert)) }];
    if (b.asn1 === undefined) return [];
    let cert: CertificadoForge | null = null;
    try {
      cert = forge.pki.certificateFromAsn1(b.asn1 as No, false) as unknown as CertificadoForge;
    } catch {
      cert = null;
    }
    return [{ cert, der: der(b.asn1 as No) }];
  });
  const par = doArquivo.find((c) => c.cert?.publicKey.n?.equals(chaveForge.n));
  const signatario = par?.cert;
  if (!par || !signatario) {
    // forge reads an RSA-PSS key as an RSA one but not its certificate: an unread certificate of the
    // key's modulus makes it a key of another type. Any other unread certificate is one this page
    // could not compare with the key, which is RSA.
    const ilegiveis = doArquivo.filter((c) => !c.cert);
    const modulo = chaveForge.n.toString(16).replace(/^0+/, '');
    if (ilegiveis.some((c) => moduloDoCertificado(c.der) === modulo)) throw new ErroDoA1(ERROS_DO_A1.outraChave);
    throw new ErroDoA1(ilegiveis.length > 0 ? ERROS_DO_A1.semParIlegivel : ERROS_DO_A1.semPar);
  }
  const dersDosSacos = doArquivo.map((c) => c.der);
  const derDoSignatario = par.der;
  // The chain is walked by the issuer and subject names as encoded, so a certificate forge leaves
  // unread still links its issuer.
  const nomes = (d: Uint8Array) => {
    const campos = camposDoCertificado(d);
    return { der: d, emissor: campos[2] ? der(campos[2]) : new Uint8Array(), titular: campos[4] ? der(campos[4]) : new Uint8Array() };
  };
  const cadeia = [nomes(derDoSignatario)];
  const resto = dersDosSacos.filter((d, i) => !mesmosBytes(d, derDoSignatario) && dersDosSacos.findIndex((o) => mesmosBytes(o, d)) === i).map(nomes);
  for (;;) {
    const ultimo = cadeia[cadeia.length - 1];
    if (mesmosBytes(ultimo.emissor, ultimo.titular)) break;
    const i = resto.findIndex((c) => mesmosBytes(c.titular, ultimo.emissor));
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
  const ders = cadeia.map((c) => c.der);
  const cn = signatario.subject.getField('CN')?.value ?? '';
  return {
    cadeia: ders,
    titular: titularDoNome(cn),
    emissor: signatario.issuer.getField('CN')?.value ?? '',
    validoDesde: signatario.validity.notBefore,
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

/* Whether a signing-certificate attribute's value names `certificado` by its first certificate id. */
async function nomeiaOCertificado(valor: No, v2: boolean, certificado: Uint8Array): Promise<boolean> {
  const id = filhos(filhos(valor)[0])[0];
  if (!universal(id, a.Type.SEQUENCE, true)) return false;
  const partes = filhos(id);
  const comAlgoritmo = v2 && universal(partes[0], a.Type.SEQUENCE, true);
  const algoritmo = comAlgoritmo ? RESUMOS[oidDe(filhos(partes[0])[0])] : v2 ? 'SHA-256' : 'SHA-1';
  const hash = partes[comAlgoritmo ? 1 : 0];
  if (!algoritmo || !universal(hash, a.Type.OCTETSTRING)) return false;
  const esperado = new Uint8Array(await crypto.subtle.digest(algoritmo, certificado as BufferSource));
  return mesmosBytes(esperado, deBinario(hash.value as string));
}

/* An algorithm protection value naming what this key does: SHA-256 and RSA (with SHA-256 or without a hash of its own). */
function protegeORsa(valor: No): boolean {
  const [resumo, assinatura, ...resto] = filhos(valor);
  const oid1 = filhos(resumo)[0];
  const oid2 = filhos(assinatura)[0];
  return (
    universal(valor, a.Type.SEQUENCE, true) &&
    resto.length === 0 &&
    universal(resumo, a.Type.SEQUENCE, true) &&
    universal(oid1, a.Type.OID) &&
    oidDe(oid1) === OID.sha256 &&
    assinatura?.tagClass === a.Class.CONTEXT_SPECIFIC &&
    assinatura.type === 1 &&
    assinatura.constructed &&
    universal(oid2, a.Type.OID) &&
    [OID.rsa, OID.sha256ComRsa].includes(oidDe(oid2))
  );
}

/**
 * Refuses, before anything is signed, signed attributes that are not those of a document signature by
 * `certificado` with this key as CMS allows them: one DER set; one content type, id-data; one message
 * digest of SHA-256's 32 bytes; at most one signing time of one UTCTime or GeneralizedTime; no
 * countersignature (it signs another signature, not a document); an algorithm protection only for
 * SHA-256 with RSA; at most one signing-certificate attribute, naming this certificate.
 */
export async function conferirAtributos(atributos: Uint8Array, certificado: Uint8Array): Promise<void> {
  const recusa = () => new ErroDoA1(ERROS_DO_A1.atributos);
  let conjunto: No;
  try {
    conjunto = lerDer(atributos);
  } catch {
    throw recusa();
  }
  // DER: the set reads back to the very bytes it came in.
  if (!universal(conjunto, a.Type.SET, true) || !mesmosBytes(der(conjunto), atributos)) throw recusa();
  const vezes = new Map<string, number>();
  for (const atributo of filhos(conjunto)) {
    const partes = filhos(atributo);
    if (!universal(atributo, a.Type.SEQUENCE, true) || partes.length !== 2 || !universal(partes[0], a.Type.OID) || !universal(partes[1], a.Type.SET, true))
      throw recusa();
    const valores = filhos(partes[1]);
    if (valores.length === 0) throw recusa();
    let tipo = oidDe(partes[0]);
    if (tipo === OID.certificadoDoSignatarioV2) tipo = OID.certificadoDoSignatario;
    const n = (vezes.get(tipo) ?? 0) + 1;
    vezes.set(tipo, n);
    const um = n === 1 && valores.length === 1 ? valores[0] : null;
    const v2 = oidDe(partes[0]) === OID.certificadoDoSignatarioV2;
    switch (tipo) {
      case OID.tipoDoConteudo:
        if (!universal(um, a.Type.OID) || oidDe(um as No) !== OID.data) throw recusa();
        break;
      case OID.resumo:
        if (!universal(um, a.Type.OCTETSTRING) || (um as No).value.length !== 32) throw recusa();
        break;
      case OID.horaDaAssinatura:
        if (!universal(um, a.Type.UTCTIME) && !universal(um, a.Type.GENERALIZEDTIME)) throw recusa();
        break;
      case OID.protecaoDoAlgoritmo:
        if (!um || !protegeORsa(um)) throw recusa();
        break;
      case OID.contraAssinatura:
        throw recusa();
      case OID.certificadoDoSignatario:
        if (!universal(um, a.Type.SEQUENCE, true) || !(await nomeiaOCertificado(um as No, v2, certificado))) throw recusa();
        break;
    }
  }
  if (vezes.get(OID.tipoDoConteudo) !== 1 || vezes.get(OID.resumo) !== 1) throw recusa();
}

/** Detached CMS SignedData over the signed-attributes set, signed with the opened key; attributes `conferirAtributos` refuses are not signed. */
export async function assinarAtributos(atributos: Uint8Array, cert: CertificadoAberto): Promise<Uint8Array> {
  await conferirAtributos(atributos, cert.cadeia[0]);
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
