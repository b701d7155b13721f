import lib, { Box, Tag, n } from './lib.jsx';
function Row({ label }) { return <li .row data-n={n}>{label} of <Tag/></li>; }
export default <ul #list .a .b>{["x", "y"].map(label => Row({ label }))}{lib}<Box label="k">text</Box></ul>;
print(JSON.stringify(import.meta), n);
import('./lib.jsx').then(m => m.Box({ label: m.n }));
