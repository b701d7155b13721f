// The road of tests/xdomjs/uv/demo/road.mjs written for node (the peer of
// bench_sys): a temporary folder, 1 MiB in 100 KiB slices read and listed
// back, "localhost" resolved, TCP and pipe echoes, /bin/sh -c "exit 3".
// Runs the road as many times as its argument says.
import { promises as fs, readdirSync, unlinkSync, rmdirSync } from "node:fs";
import { lookup } from "node:dns/promises";
import net from "node:net";
import { spawn } from "node:child_process";
import os from "node:os";

function echo(listenOn, connectTo) {
  return new Promise((resolve) => {
    const server = net.createServer((peer) => peer.on("data", (d) => peer.end(d)));
    server.listen(listenOn, () => {
      const target = connectTo(server);
      const client = net.connect(target, () => client.write("ping"));
      client.on("data", (d) => {
        client.destroy();
        server.close(() => resolve(d.toString()));
      });
    });
  });
}

async function road() {
  const dir = await fs.mkdtemp(os.tmpdir() + "/road-");
  const path = dir + "/package.bin";
  const file = await fs.open(path, "w+", 0o666);
  const slice = new Uint8Array(100 * 1024);
  let written = 0;
  for (let i = 0; written < 1024 * 1024; ++i) {
    slice.fill(i);
    written += (await file.write(slice.subarray(0, Math.min(slice.length, 1024 * 1024 - written)))).bytesWritten;
  }
  await file.close();
  const back = await fs.readFile(path);
  if (back.length !== written || readdirSync(dir).join() !== "package.bin") throw new Error("bad file");
  unlinkSync(path);
  rmdirSync(dir);
  await lookup("localhost", { family: 4 });
  await echo({ host: "127.0.0.1", port: 0 }, (s) => ({ host: "127.0.0.1", port: s.address().port }));
  const name = `${os.tmpdir()}/road-${Math.floor(Math.random() * 1e9)}`;
  await echo(name, () => name);
  const code = await new Promise((resolve) => spawn("/bin/sh", ["-c", "exit 3"]).on("exit", resolve));
  if (code !== 3) throw new Error("bad exit code");
}

const times = Number(process.argv[2] || 1);
for (let i = 0; i < times; ++i) await road();
