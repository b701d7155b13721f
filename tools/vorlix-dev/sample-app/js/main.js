// Sample installer script: advances the progress bar.
const bar = document.querySelector("progress");
const status = document.querySelector("p.status");
let value = 0;
function step() {
  value = Math.min(100, value + 5);
  bar.value = value;
  status.textContent = value < 100 ? `Downloading... ${value}%` : "Done";
  if (value < 100) setTimeout(step, 50);
}
step();
