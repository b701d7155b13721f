import { next } from "counter";
export const label = "ticks";
export function tick() { return next(); }
