// TCP, Pipe and UDP against servers the tests start on 127.0.0.1 (ports
// from the system), DNS of names the machine resolves itself, terminals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/xdomjs/uv/sys_script.h"

namespace xdomjs_uv_test {
namespace {

// text writes undefined, which a stream read gives at its end, as EOF, so the expected strings
// tell a finished stream from an empty chunk. It maps each byte to one character, which is enough
// for the ASCII these tests send.
std::string run_net(const std::string& body) {
  sys_script s(15);
  return s.run(async_module("import { TCP, Pipe, UDP, TTY, dns } from '@sys';\n"
                            "const text = (b) => b === undefined ? 'EOF' : String.fromCharCode(...new Uint8Array(b));",
                            body));
}

// Port 0 lets the system pick a free port, so the real one must be read with getsockname after
// bind. A stream holds one pending read: the second throws -4082 at once, and the first still
// receives 'hello'.
TEST(sys_streams, tcp_echo) {
  // shutdown ends only the client's sending side: the peer reads EOF, while the client can still
  // start another read. Closing the client settles that read with undefined and doesn't reject it.
  EXPECT_EQ(run_net(R"(
    const server = new TCP();
    server.bind({ ip: '127.0.0.1', port: 0 });
    const early = server.accept();  // before listen: settles with the first connection
    server.listen();
    const { port, family, ip } = server.getsockname();
    const client = new TCP();
    await client.connect({ ip: '127.0.0.1', port });
    const peer = await early;
    const out = [family, ip, port > 0, client.getpeername().port === port, String(peer)];
    let busy;
    const pendingRead = peer.read();
    try { peer.read(); } catch (e) { busy = e.errno; }
    await client.write('hello');
    out.push(text(await pendingRead), busy);
    await peer.write(new Uint8Array([104, 105]));
    out.push(text(await client.read(65536)));
    await client.shutdown();
    out.push(text(await peer.read()));
    const last = client.read();
    client.close();
    out.push(String(await last));
    peer.close();
    server.close();
    return out.join('|');
  )"),
            "2|127.0.0.1|true|true|[object TCP]|hello|-4082|hi|EOF|undefined");
}

// Binding and closing a probe yields a port that was free a moment ago, so the connect is refused
// with -4078. connect takes numeric addresses only: 'localhost' throws -4089 without a lookup. A
// TCP made without a family binds to ::1 as well, and 5 is no family it accepts. The calls in the
// loop are not awaited, so these errors are thrown directly.
TEST(sys_streams, refused_and_bad_addresses) {
  EXPECT_EQ(run_net(R"(
    const probe = new TCP();
    probe.bind({ ip: '127.0.0.1', port: 0 });
    const { port } = probe.getsockname();
    probe.close();  // nobody listens there now
    const out = [];
    const c = new TCP();
    try { await c.connect({ ip: '127.0.0.1', port }); } catch (e) { out.push(e.errno, e.message); }
    c.close();
    for (const a of [() => new TCP().connect({ ip: 'localhost', port: 80 }), () => TCP.prototype.read.call({}),
                     () => new TCP().bind({ ip: '::1', port: 0 }), () => TCP(), () => new TCP(5)]) {
      try { const r = a(); out.push(r === undefined ? 'ok' : 'value'); } catch (e) { out.push(e.errno !== undefined ? e.errno : e.message); }
    }
    return out.join('|');
  )"),
            "-4078|connection refused|-4089|TCP object expected|ok|must be called with new|"
            "couldn't initialize TCP handle");
}

// other really listens, so the failed connect can't be a refusal (-4078); -4081 shows that the
// promise alone doesn't keep the socket alive.
TEST(sys_streams, dropped_objects_and_closing_peers) {
  // Writes to a peer that has gone can succeed at first, since the system only buffers them. The
  // loop therefore tries up to 100 times and accepts either broken pipe (-4047) or connection
  // reset (-4077), as timing decides which comes first.
  EXPECT_EQ(run_net(R"(
    const server = new TCP();
    server.bind({ ip: '127.0.0.1', port: 0 });
    server.listen();
    const { port } = server.getsockname();
    const out = [];
    // Nothing holds the socket: its handle closes and the connect is cancelled.
    const other = new TCP();
    other.bind({ ip: '127.0.0.1', port: 0 });
    other.listen();
    try { await new TCP().connect(other.getsockname()); out.push('connected'); } catch (e) { out.push(e.errno); }
    other.close();
    // A pending accept keeps the server's promise alive; a pending read its socket.
    const client = new TCP();
    await client.connect({ ip: '127.0.0.1', port });
    const peer = await server.accept();
    const reading = client.read();
    peer.close();  // the other end goes away mid-read
    out.push(String(await reading));
    try {
      for (let i = 0; i < 100; ++i) await client.write('after');
      out.push('written');
    } catch (e) { out.push(e.errno === -4047 || e.errno === -4077); }
    client.close();
    client.close();  // twice is harmless
    server.close();
    return out.join('|');
  )"),
            "-4081|undefined|true");
}

TEST(sys_streams, pipes_live_in_a_private_folder) {
  EXPECT_EQ(run_net(R"(
    const name = 'vorlix-test-' + Math.floor(Math.random() * 1e9);
    const server = new Pipe();
    server.bind(name);
    server.listen();
    const client = new Pipe();
    await client.connect(name);
    const peer = await server.accept();
    await client.write(new Uint8Array([1, 2, 3]).buffer);
    const got = new Uint8Array(await peer.read()).join();
    const out = [server.getsockname() === '\\\\.\\pipe\\' + name, got];
    for (const bad of ['a/b', '..', '', 'x'.repeat(200)]) {
      try { new Pipe().bind(bad); out.push('bound'); } catch (e) { out.push(e.errno); }
    }
    client.close(); peer.close(); server.close();
    return out.join('|');
  )"),
            "true|1,2,3|-4071|-4071|-4071|-4064");
}

// One recv takes one datagram. With room for 2 of 4 bytes it delivers 2 and sets flags to 2, the
// mark of a cut datagram; a whole one has flags 0. Closing settles a pending recv with data
// undefined.
TEST(sys_streams, udp_datagrams) {
  // send takes strings and typed arrays but refuses a bare ArrayBuffer, which the write of files
  // and pipes accepts. The object from getsockname can be passed as the target unchanged.
  EXPECT_EQ(run_net(R"(
    const a = new UDP(), b = new UDP();
    a.bind({ ip: '127.0.0.1', port: 0 });
    b.bind({ ip: '127.0.0.1', port: 0 });
    const to = a.getsockname();
    const got = a.recv();
    let busy;
    try { a.recv(); } catch (e) { busy = e.errno; }
    await b.send('ping', to);
    const d = await got;
    const out = [text(d.data), d.flags, d.addr.port === b.getsockname().port, Object.getPrototypeOf(d) === null, busy];
    try { await b.send(new ArrayBuffer(2), to); } catch (e) { out.push(e.message); }
    const cut = a.recv(2);
    await b.send(new Uint8Array([1, 2, 3, 4]), to);
    const c = await cut;
    out.push(c.data.byteLength, c.flags);
    const pending = a.recv();
    a.close();
    out.push(String((await pending).data));
    b.close();
    const six = new UDP(23);
    try { six.bind({ ip: '::1', port: 0 }); out.push(six.getsockname().family); } catch (e) { out.push(e.errno); }
    six.close();
    return out.join('|');
  )"),
            "ping|0|true|true|-4082|not a TypedArray|2|2|undefined|23");
}

// socktype 1 keeps to stream sockets; without it a resolver may list the same address once per
// socket type. AI_NUMERICHOST only parses the text, so '::1' needs no lookup and the .invalid name
// fails without asking a server. Its exact code is left open within libuv's range for address
// errors, just below -3000. A service of '80' becomes the port of the entry.
TEST(sys_streams, dns_lookups) {
  EXPECT_EQ(run_net(R"(
    const list = await dns.getaddrinfo('localhost', { family: 2, socktype: 1 });
    const out = [list.length > 0, list.every((e) => e.addr.family === 2 && e.socktype === 1),
                 list[0].addr.ip, Object.getPrototypeOf(list[0]) === null, dns.AI_V4MAPPED, dns.AI_ADDRCONFIG];
    const numeric = await dns.getaddrinfo('::1', { flags: dns.AI_NUMERICHOST, service: '80', socktype: 1 });
    out.push(numeric[0].addr.family, numeric[0].addr.port, numeric[0].addr.flowinfo, numeric[0].addr.scopeId);
    try { await dns.getaddrinfo('no-such-host.invalid', { flags: dns.AI_NUMERICHOST }); } catch (e) {
      out.push(e.errno <= -3000 && e.errno > -3100);
    }
    return out.join('|');
  )"),
            "true|true|127.0.0.1|true|2048|1024|23|80|0|0|true");
}

// Run under nss_wrapper only (see CMakeLists.txt): the name has two addresses.
// Elsewhere (the whole program in one process) the name does not exist.
TEST(sys_dns_two_addresses, every_address_is_an_entry) {
  // The variable doubles as the sign that the wrapper is loaded. GTEST_SKIP returns from the test,
  // so the lookup below is not tried without it.
  if (!std::getenv("NSS_WRAPPER_HOSTS")) GTEST_SKIP() << "needs nss_wrapper's hosts file";
  // Sorted because a resolver may return the addresses in either order.
  EXPECT_EQ(run_net(R"(
    const list = await dns.getaddrinfo('two-addresses.test', { family: 2, socktype: 1 });
    return list.map((e) => e.addr.ip).sort().join();
  )"),
            "127.0.0.1,127.0.0.2");
}

// Descriptor -1 is never a terminal, so the constructor fails the same way whether or not the
// tests run in one. The failure has a message to check, as with new TCP(5).
TEST(sys_streams, terminals) {
  EXPECT_EQ(run_net(R"(
    const out = [TTY.MODE_RAW, TCP.IPV6ONLY, UDP.REUSEADDR];
    try { new TTY(-1, false); out.push('made'); } catch (e) { out.push(e.message); }
    return out.join('|');
  )"),
            "1|1|4|couldn't initialize TTY handle");
}

}  // namespace
}  // namespace xdomjs_uv_test
