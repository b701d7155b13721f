export function add(a, b) {
  return a + b;
}
export const twice = (n) => 2 * n;
