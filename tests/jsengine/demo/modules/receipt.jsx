// The receipt component: JSX elements built by the default driver as
// [tag, attributes, children] nodes.
import { currency } from "./catalogue.js";

export function Line({ item, count, cents }) {
  return <li class="line" data-item={item}>{count} x {item}: {cents} {currency}</li>;
}

export default function Receipt({ lines, total }) {
  return <ul id="receipt">
    {lines.map(Line)}
    <li class="total">{total} {currency}</li>
  </ul>;
}
