// The data module: prices in cents, stock counts, and a lookup counter that
// importers see change (a live binding).
export const currency = "EUR";

const items = {
  pen: { price: 150, stock: 12 },
  book: { price: 1290, stock: 2 },
  lamp: { price: 3400, stock: 0 },
};

export let lookups = 0;

export function find(name) {
  lookups++;
  return items[name];
}
