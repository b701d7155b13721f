// The script modules at work: who and where the script runs, paths and
// URLs, ids, compression and starting a program. Lines starting with
// "machine" differ between machines; the golden check masks their values.
import * as env from "@env";
import process from "@process";
import * as path from "@path";
import { parse, fileURLToPath } from "@url";
import * as sys from "@vorlix";

const machine = (name, value) => console.log(`machine ${name}: ${value}`);
machine("language", env.language());
machine("home", env.home());
machine("documents", env.path("documents"));
machine("cwd", process.cwd());
console.log("platform:", env.PLATFORM, env.DEVICE, "browser:", process.browser);
console.log("home ends with '/':", env.home().endsWith("/"));

console.log("join:", path.join("a/", "/b", "../c.txt"));
console.log("parse:", JSON.stringify(path.parse("C:/a/b.txt")));
console.log("relative:", path.relative("/a/x/y", "/a/b/c"));
console.log("basename:", path.basename("C:\\a\\b.txt", ".txt"), "extname:", path.extname("archive.tar.gz"));

const u = new URL("https://example/a/b.txt?x=1#top");
console.log("url:", u.protocol, u.host, u.port, u.pathname, u.dir, u.filename, u.search, u.hash);
console.log("mime:", u.guessMimeType(), "file path:", fileURLToPath(parse("file:///tmp/x%20y.txt")));

const first = sys.uuid(true), second = sys.uuid(true);
machine("uuid pair", `${first} ${second}`);
console.log("sequential ids increase:", first.slice(0, 16) < second.slice(0, 16));

const text = "compress me ".repeat(100);
const packed = sys.compress(sys.encode(text));
const gz = sys.compress(sys.encode(text), "gz");
console.log("compact:", packed.byteLength, "bytes, back:", sys.decode(sys.decompress(packed)) === text);
console.log("gz:", new Uint8Array(gz)[0].toString(16), new Uint8Array(gz)[1].toString(16),
            "back:", sys.decode(sys.decompress(gz, "gz")) === text);
console.log("md5:", sys.md5(sys.encode("abc")), "crc32:", sys.crc32(sys.encode("abc")));

console.log("exec /bin/true:", env.exec("/bin/true"));
console.log("exec of nothing found:", env.exec("vorlix-no-such-program"));
