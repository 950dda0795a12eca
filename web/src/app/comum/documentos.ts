// Brazilian document numbers: masks that format partial input as it grows,
// and the check digits of the CPF and the CNPJ (modulus 11).

export function soDigitos(texto: unknown): string {
  return String(texto ?? '').replace(/\D/g, '');
}

function mascarar(digitos: string, marcas: Readonly<Record<number, string>>): string {
  let out = '';
  for (let i = 0; i < digitos.length; i++) {
    if (i > 0 && marcas[i]) out += marcas[i];
    out += digitos[i];
  }
  return out;
}

export function mascaraCpf(texto: unknown): string {
  return mascarar(soDigitos(texto).slice(0, 11), { 3: '.', 6: '.', 9: '-' });
}

export function mascaraCnpj(texto: unknown): string {
  return mascarar(soDigitos(texto).slice(0, 14), { 2: '.', 5: '.', 8: '/', 12: '-' });
}

function todosIguais(d: string): boolean {
  return /^(\d)\1*$/.test(d);
}

function digitoDoCpf(d: string, pesoInicial: number): number {
  let soma = 0;
  for (let i = 0; i < pesoInicial - 1; i++) soma += Number(d[i]) * (pesoInicial - i);
  const resto = (soma * 10) % 11;
  return resto === 10 ? 0 : resto;
}

export function cpfValido(texto: unknown): boolean {
  const d = soDigitos(texto);
  if (d.length !== 11 || todosIguais(d)) return false;
  return digitoDoCpf(d, 10) === Number(d[9]) && digitoDoCpf(d, 11) === Number(d[10]);
}

function digitoDoCnpj(d: string, pesos: readonly number[]): number {
  const soma = pesos.reduce((s, p, i) => s + Number(d[i]) * p, 0);
  const resto = soma % 11;
  return resto < 2 ? 0 : 11 - resto;
}

const PESOS_1 = [5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2];
const PESOS_2 = [6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2];

export function cnpjValido(texto: unknown): boolean {
  const d = soDigitos(texto);
  if (d.length !== 14 || todosIguais(d)) return false;
  return digitoDoCnpj(d, PESOS_1) === Number(d[12]) && digitoDoCnpj(d, PESOS_2) === Number(d[13]);
}
