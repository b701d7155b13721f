// "spawn" and the Process class, and the process-environment functions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/xdomjs/uv/sys_script.h"

namespace xdomjs_uv_test {
namespace {

// The header takes the whole namespace and not just spawn, because bodies also call functions such
// as sys.setenv and sys.random through it. Mask 15 includes the process bit (8) that exports them.
std::string run_process(const std::string& body) {
  sys_script s(15);
  return s.run(async_module("import * as sys from '@sys'; const { spawn } = sys;", body));
}

// wait can be called again after the child has ended: it gives a new object with the same code, so
// 'again !== r && again.exitCode' yields 3 and would yield false for a shared object. The result
// has no prototype and carries each value under two names. stdout is empty because no pipe was
// asked for.
TEST(sys_process, exit_codes_reach_the_script) {
  EXPECT_EQ(run_process(R"(
    const p = spawn(['/bin/sh', '-c', 'exit 3']);
    const r = await p.wait();
    const again = await p.wait();
    // Nothing else holds this Process: the pending wait keeps it.
    const ok = await spawn(['/bin/sh', '-c', 'sleep 0.1']).wait();
    return [typeof p.pid, p.pid > 0, JSON.stringify(r), String(Object.getPrototypeOf(r)), again !== r && again.exitCode,
            ok.exitCode, String(p), p.stdout].join('|');
  )"),
            "number|true|{\"exit_status\":3,\"term_signal\":0,\"exitCode\":3,\"terminationSignal\":0}|null|3|0|"
            "[object Process]|");
}

// Signal 3 is refused with -4054 and leaves the child running. Signal 0 only asks whether the
// child exists, so it passes before the end and throws -4040 after it. kill() without a number
// sends 15, and a child ended that way reports exitCode 1, not 0.
TEST(sys_process, kill_ends_a_child_with_code_1) {
  EXPECT_EQ(run_process(R"(
    const p = spawn(['/bin/sleep', '30']);
    const out = [];
    try { p.kill(3); } catch (e) { out.push(e.errno); }
    p.kill(0);
    p.kill();
    const r = await p.wait();
    out.push(r.exitCode, r.terminationSignal);
    try { p.kill(0); } catch (e) { out.push(e.errno); }
    const q = spawn(['/bin/sleep', '30']);
    const first = q.wait();
    const second = q.wait();  // replaces the first
    q.kill(9);
    out.push((await second).terminationSignal);
    return out.join();
  )"),
            "-4054,1,15,-4040,9");
}

// env replaces the environment instead of adding to it: A is 1 but HOME is empty, which gives
// '1||/'. stdin must be closed after the write, or cat would wait for more input, stdout would
// never end and the read loop would never see undefined.
TEST(sys_process, standard_streams_and_options) {
  // The raw string needs the js delimiter because the shell command contains a closing parenthesis
  // followed by a quote, which would end a plain raw string there.
  EXPECT_EQ(run_process(R"js(
    const p = spawn(['/bin/sh', '-c', 'echo "$A|$HOME|$(pwd)"; cat'],
                    { env: { A: 1 }, cwd: '/', stdin: 'pipe', stdout: 'pipe', stderr: 'ignore' });
    await p.stdin.write('from stdin');
    p.stdin.close();
    let text = '';
    for (let chunk; (chunk = await p.stdout.read()) !== undefined;) text += String.fromCharCode(...new Uint8Array(chunk));
    const r = await p.wait();
    p.stdout.close();
    return [text.trim(), r.exitCode, String(p.stdout), p.stderr].join('|');
  )js"),
            "1||/\nfrom stdin|0|[object Pipe]|");
}

// The calls are not awaited, so each refusal has to be thrown by spawn itself. A missing program
// and a missing cwd both give -4058, an empty array -4071, and uid or gid -4049 even when the
// value is 0. The object with a huge length is turned away for its type, with the same message as
// 42.
TEST(sys_process, refused_spawns) {
  EXPECT_EQ(run_process(R"(
    const out = [];
    for (const a of [() => spawn(42), () => spawn(['/no/such/program']), () => spawn([]),
                     () => spawn(['/bin/true'], { uid: 0 }), () => spawn(['/bin/true'], { gid: 0 }),
                     () => spawn(['/bin/true'], { cwd: '/no/such/folder' }),
                     () => sys.spawn.call(null, { length: 1e9 })]) {
      try { a(); out.push('spawned'); } catch (e) { out.push(e.errno !== undefined ? e.errno : e.message); }
    }
    return out.join();
  )"),
            "only string and array are allowed,-4058,-4071,-4049,-4049,-4058,only string and array are allowed");
}

// setenv changes the environment of the whole test program, so TMPDIR is put back, or unset if it
// had no value, and VORLIX_LONG is removed; other tests in the process build their folders from
// tmpdir().
TEST(sys_process, environment_functions) {
  // The running program's own path, as the system reports it.
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  // getenv throws -4058 for an unset name. AF_INET6 is 23 for scripts, not Linux's 10. For random
  // on 16 bytes, offset 4 alone overflows, so the length isn't cut to what is left, while 4 + 12 =
  // 16 just fits. It takes the ArrayBuffer and refuses a view of it.
  EXPECT_EQ(run_process("const exe = '" + exe + "';" + R"(
    const out = [];
    const oldTmp = sys.environ().TMPDIR;
    sys.setenv('TMPDIR', '/tmp/vorlix-test-folder');
    out.push(sys.getenv('TMPDIR') === sys.tmpdir(), sys.getenv('HOME') === sys.homedir());
    if (oldTmp === undefined) sys.unsetenv('TMPDIR'); else sys.setenv('TMPDIR', oldTmp);
    try { sys.getenv('VORLIX_UNSET_NAME'); } catch (e) { out.push(e.errno); }
    sys.setenv('VORLIX_LONG', 'x'.repeat(3000));
    out.push(sys.getenv('VORLIX_LONG').length, sys.environ().VORLIX_LONG.length,
             String(Object.getPrototypeOf(sys.environ())));
    sys.unsetenv('VORLIX_LONG');
    out.push('VORLIX_LONG' in sys.environ());
    const t = sys.hrtime();
    out.push(typeof t, sys.hrtime() > t, Math.abs(sys.gettimeofday() - Date.now()) < 1000);
    out.push(typeof sys.uname().sysname, sys.isatty(-1), sys.cwd().length > 0, sys.homedir().length > 0,
             sys.exepath() === exe);
    out.push(sys.AF_INET, sys.AF_INET6, sys.AF_UNSPEC);
    const b = new ArrayBuffer(16);
    sys.random(b);
    out.push(new Uint8Array(b).some((x) => x !== 0));
    for (const a of [() => sys.random(b, 4), () => sys.random(b, 4, 12), () => sys.random(new Uint8Array(4))]) {
      try { a(); out.push('filled'); } catch (e) { out.push(e.message); }
    }
    return out.join();
  )"),
            "true,true,-4058,3000,3000,null,false,bigint,true,true,string,false,true,true,true,2,23,0,true,"
            "array buffer overflow,filled,ArrayBuffer object expected");
}

}  // namespace
}  // namespace xdomjs_uv_test
