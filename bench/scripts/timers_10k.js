// 10k setTimeout(f, 0) scheduled and run; prints the milliseconds taken.
const start = process.hrtime.bigint();
let n = 0;
const f = () => {
  if (++n === 10000) console.log(Number(process.hrtime.bigint() - start) / 1e6);
};
for (let i = 0; i < 10000; i++) setTimeout(f, 0);
