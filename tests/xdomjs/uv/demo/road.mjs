// The installer's road through "@sys", and the network pieces beside it:
// run with `vorlix-dev script --features 15 road.mjs`.
import { fs, spawn, tmpdir, dns, TCP, Pipe } from "@sys";

const text = (buffer) => String.fromCharCode(...new Uint8Array(buffer));

// One echo: the server answers what the client sent.
async function echo(server, connect) {
  server.listen();
  const accepted = server.accept();
  const client = await connect();
  const peer = await accepted;
  await client.write("ping");
  await peer.write(await peer.read());
  const answer = text(await client.read());
  for (const s of [client, peer, server]) s.close();
  return answer;
}

async function road() {
  // A temporary folder, 1 MiB written in 100 KiB slices, read and listed back.
  const dir = await fs.mkdtemp(tmpdir() + "/road-XXXXXX");
  const path = dir + "/package.bin";
  const file = await fs.open(path, "w+", 0o666);
  const slice = new Uint8Array(100 * 1024);
  let written = 0;
  for (let i = 0; written < 1024 * 1024; ++i) {
    slice.fill(i);
    written += await file.write(slice.subarray(0, Math.min(slice.length, 1024 * 1024 - written)));
  }
  await file.close();
  const back = new Uint8Array(await fs.readFile(path));
  console.log("written", written, "read back", back.byteLength, "last byte", back[back.length - 1]);
  console.log("listed", fs.readdirSync(dir).map((e) => e.name).join());
  fs.unlinkSync(path);
  fs.rmdirSync(dir);

  // "localhost" resolved.
  const [first] = await dns.getaddrinfo("localhost", { family: 2 });
  console.log("localhost is", first.addr.ip);

  // Echoes over TCP and over a Pipe, to servers started here.
  const tcp = new TCP();
  tcp.bind({ ip: "127.0.0.1", port: 0 });
  const { port } = tcp.getsockname();
  console.log("tcp echo", await echo(tcp, async () => {
    const c = new TCP();
    await c.connect({ ip: "127.0.0.1", port });
    return c;
  }));
  const name = "road-" + Math.floor(Math.random() * 1e9);
  const pipe = new Pipe();
  pipe.bind(name);
  console.log("pipe echo", await echo(pipe, async () => {
    const c = new Pipe();
    await c.connect(name);
    return c;
  }));

  // A program run to its exit code.
  const result = await spawn(["/bin/sh", "-c", "exit 3"]).wait();
  console.log(result.exitCode);
}

road().catch((e) => console.error("failed:", e.message, e.errno));
