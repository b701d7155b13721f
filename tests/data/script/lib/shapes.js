import { scale } from "./scale.js";
export const sizes = [10px, 2em].map(l => String(scale(l)));
export const config = JSON.parse('{"name": "shapes", "count": 2}');
