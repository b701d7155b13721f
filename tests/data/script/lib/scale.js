export function scale(length) { return length * 2; }
