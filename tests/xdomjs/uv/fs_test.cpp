// "fs": the installer's road (a temporary folder, a file written in slices),
// reads and their sizes, stat objects, folders, paths and the failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "tests/xdomjs/uv/sys_script.h"

namespace xdomjs_uv_test {
namespace {

// tmpdir comes with the process bit of the feature mask (8), not with the files bit (1), so a
// script that starts with this line needs both bits; with mask 1 alone it would fail to link. The
// test below that uses mask 1 imports fs by itself.
const char* const imports = "import { fs, tmpdir } from '@sys';";

// Each call gets a new sys_script and a new folder, which the body sees as dir; mkdtemp replaces
// the six X, so runs side by side don't share files. Nothing here removes the folder: the body
// must unlink its files first and call rmdir last, because rmdir refuses a folder that still holds
// something. A body that throws before that leaves the folder behind.
std::string run_fs(const std::string& body) {
  sys_script s(15);
  return s.run(async_module(imports, "const dir = await fs.mkdtemp(tmpdir() + '/fs-XXXXXX');\n" + body));
}

// The ten slices share one buffer, refilled with the loop index once the write before it has been
// awaited. So 10 * 102400 = 1024000 bytes reach the file, the first 0 and the last 9.
TEST(sys_fs, the_installer_road) {
  // After close, fileno() answers -1 and path joins as empty text, which is the gap before
  // setup.bin. Type 1 marks a plain file; folders show up as 2 in folders_renames_and_copies.
  EXPECT_EQ(run_fs(R"(
    const path = dir + '/setup.bin';
    const f = await fs.open(path, 'w+', 0o666);
    const slice = new Uint8Array(100 * 1024);
    let written = 0;
    for (let i = 0; i < 10; ++i) { slice.fill(i); written += await f.write(slice.buffer); }
    await f.close();
    const whole = new Uint8Array(await fs.readFile(path));
    const names = fs.readdirSync(dir).map((e) => e.name + ':' + e.type);
    fs.unlinkSync(path);
    fs.rmdirSync(dir);
    return [/fs-[A-Za-z0-9]{6}$/.test(dir), written, whole.length, whole[0], whole[whole.length - 1],
            f.fileno(), f.path, names.join()].join('|');
  )"),
            "true|1024000|1024000|0|9|-1||setup.bin:1");
}

// 70000 bytes are just over one default read: the first gives 65536, the second 70000 - 65536 =
// 4464, and the third an empty buffer, since a File marks its end by length 0 where a socket read
// gives undefined. With an offset as second argument the read starts there, so 5 bytes asked for
// at 69998 come back as the 2 that are left.
TEST(sys_fs, reads_default_to_64_kib) {
  EXPECT_EQ(run_fs(R"(
    const path = dir + '/big';
    const w = fs.openSync(path, 'w');
    w.writeSync(new Uint8Array(70000));
    w.closeSync();
    const f = await fs.open(path);
    const sizes = [];
    for (let i = 0; i < 3; ++i) sizes.push((await f.read()).byteLength);
    sizes.push((await f.read(10, 0)).byteLength, f.readSync(5, 69998).byteLength);
    await f.close();
    fs.unlinkSync(path); fs.rmdirSync(dir);
    return sizes.join();
  )"),
            "65536,4464,0,10,2");
}

// The counts are bytes, not characters or elements. 'é!' is three bytes in UTF-8 (C3 A9 21), and
// the script turns each byte into one character, so it reads back as Ã©!. The single 16-bit
// element 0x4241 is stored low byte first and reads as AB. A DataView is refused although it views
// a buffer too.
TEST(sys_fs, writes_copy_and_append_in_order) {
  EXPECT_EQ(run_fs(R"(
    const path = dir + '/t.txt';
    const f = await fs.open(path, 'w+');
    const buffer = new Uint8Array([104, 105]);
    const pending = f.write(buffer);
    buffer.fill(33);  // the write took its own copy
    const counts = [await pending, await f.write('é!'), await f.write(new Uint16Array([0x4241]).subarray(0))];
    let typeError = '';
    try { await f.write(new DataView(new ArrayBuffer(2))); } catch (e) { typeError = e.message; }
    await f.close();
    const text = String.fromCharCode(...new Uint8Array(fs.readFileSync(path)));
    fs.unlinkSync(path); fs.rmdirSync(dir);
    return [counts.join(), text, typeError].join('|');
  )"),
            "2,3,2|hiÃ©!AB|not a TypedArray");
}

TEST(sys_fs, stat_objects) {
  EXPECT_EQ(run_fs(R"(
    const path = dir + '/s';
    fs.sync.open(path, 'w').closeSync();
    const s = await fs.stat(path);
    const d = fs.statSync(dir);
    let missing;
    try { await fs.stat(dir + '/none'); } catch (e) { missing = e.errno; }
    fs.unlinkSync(path); fs.rmdirSync(dir);
    return [Object.keys(s).slice(0, 3).join(), typeof s.st_size, s.st_size, typeof s.st_mode, s.isFile,
            'isDirectory' in s, d.isDirectory, 'isFile' in d, typeof s.st_mtime,
            String(fs.statSync(dir + '/none')), String(fs.sync.stat(dir + '/none')), missing].join('|');
  )"),
            "st_dev,st_mode,st_nlink|bigint|0|number|true|false|true|false|number|null|null|-4058");
}

// The synchronous forms, spelled with a Sync suffix, under fs.sync or with a $ prefix, return true
// here, while the awaited ones settle with undefined and leave the empty fields. Copying onto e
// with the EXCL flag is refused with -4075 because e already exists.
TEST(sys_fs, folders_renames_and_copies) {
  // The listing is sorted since a folder has no fixed order; sub2:2 comes before sub:2 because '2'
  // sorts before ':'. Once a Dir is exhausted, next() returns its empty answer directly: a promise
  // would have joined as [object Promise].
  EXPECT_EQ(run_fs(R"(
    const out = [fs.mkdirSync(dir + '/sub'), await fs.mkdir(dir + '/sub2', 'ignored')];
    fs.$open(dir + '/a', 'w').closeSync();
    out.push(await fs.rename(dir + '/a', dir + '/b'), fs.sync.rename(dir + '/b', dir + '/c'));
    out.push(await fs.copyfile(dir + '/c', dir + '/d'), fs.$copyfile(dir + '/c', dir + '/e'));
    try { fs.copyfileSync(dir + '/c', dir + '/e', fs.UV_FS_COPYFILE_EXCL); } catch (e) { out.push(e.errno); }
    out.push((fs.statSync(dir + '/sub2').st_mode & 0o777).toString(8) !== '', (await fs.realpath(dir + '/./c')) === dir + '/c');
    const seen = [];
    for await (const e of await fs.readdir(dir)) seen.push(e.name + ':' + e.type);
    const d = await fs.readdir(dir);
    while (!(await d.next()).done) {}
    out.push(d.next(), String(d), d.path === dir);
    await d.close();
    out.push(d.path);
    for (const n of ['c', 'd', 'e']) await fs.unlink(dir + '/' + n);
    await fs.rmdir(dir + '/sub'); fs.$rmdir(dir + '/sub2'); fs.rmdirSync(dir);
    return out.join() + '|' + seen.sort().join();
  )"),
            "true,,,true,,true,-4075,true,true,,[object Dir],true,|c:1,d:1,e:1,sub2:2,sub:2");
}

TEST(sys_fs, temporary_files_and_urls) {
  EXPECT_EQ(run_fs(R"(
    const f = await fs.mkstemp(dir + '/tmpXXXXXX');
    await f.write('x');
    const name = f.path;
    await f.close();
    const viaUrl = fs.readFileSync('file://' + name).byteLength;
    fs.unlinkSync(name); fs.rmdirSync(dir);
    return [/tmp[A-Za-z0-9]{6}$/.test(name), viaUrl, String(f)].join();
  )"),
            "true,1,[object File]");
}

// splitpath cuts at the last separator of either kind and drops it. In match patterns '#' stands
// for one digit, so 'a#' takes a1 and not ab. Wrong arguments throw null itself, which is why the
// loop records String(e) and doesn't read errno. An overlong name throws -4064 even from statSync,
// so its null answer doesn't cover every failure.
TEST(sys_fs, paths_and_patterns) {
  sys_script s(1);
  EXPECT_EQ(s.run("import { fs } from '@sys';"
                  "const out = [fs.splitpath('C:\\\\a\\\\b.txt').join('|'), fs.splitpath('/x/y/z.tar.gz').join('|'),"
                  "  fs.match('report.txt', '*.txt'), fs.match('a1', 'a#'), fs.match('ab', 'a#')];"
                  "for (const f of [() => fs.splitpath('bare.txt'), () => fs.stat(), () => fs.match('x'),"
                  "                 () => fs.statSync(42)]) {"
                  "  try { f(); out.push('no throw'); } catch (e) { out.push(String(e)); } }"
                  "try { fs.statSync('/' + 'a'.repeat(300)); } catch (e) { out.push(e.errno); }"
                  "try { fs.openSync('/' + 'a'.repeat(258)); } catch (e) { out.push(e.errno); }"
                  "globalThis.result = out.join();"),
            "C:\\a|b.txt,/x/y|z.tar.gz,true,true,false,null,null,null,null,-4064,-4064");
}

// The attempts depend on their order: the sixth creates x, which the two reads after it and the
// code below the loop open again. Closing twice rejects with -4083. Offsets of -1 and 2 ** 53, one
// past the largest safe integer, are both refused by message without an errno. There is no
// fs.File, so scripts get a File only from calls such as open.
TEST(sys_fs, failures_are_errno_errors) {
  EXPECT_EQ(run_fs(R"(
    const out = [];
    const attempts = [
      () => fs.open(dir + '/missing'),
      () => fs.unlink(dir + '/missing'),
      () => fs.rmdir(dir + '/missing'),
      () => fs.readFile(dir + '/missing'),
      () => fs.readdir(dir + '/missing'),
      async () => { const f = await fs.open(dir + '/x', 'w'); await f.close(); return f.close(); },
      async () => (await fs.open(dir + '/x')).read(2 ** 53),
      async () => (await fs.open(dir + '/x')).read(-1),
      () => fs.File.prototype,
    ];
    for (const a of attempts) {
      try { await a(); out.push('ok'); } catch (e) { out.push(e.errno !== undefined ? e.errno : e.message); }
    }
    const f = await fs.open(dir + '/x');
    try { f.read.call({}); } catch (e) { out.push(e.message); }
    try { fs.readFileSync(dir + '/missing'); } catch (e) { out.push(e.errno); }
    await f.close();
    fs.unlinkSync(dir + '/x'); fs.rmdirSync(dir);
    return out.join();
  )"),
            "-4058,-4058,-4058,-4058,-4058,-4083,invalid array index,invalid array index,"
            "cannot read property 'prototype' of undefined,File object expected,-4058");
}

// Descriptors this process holds now.
int open_descriptors() {
  int n = 0;
  // F_GETFD only reads a descriptor's flags, so probing changes nothing, and it fails for a number
  // that isn't open. Descriptors numbered 4096 or higher are not counted.
  for (int fd = 0; fd < 4096; ++fd)
    if (fcntl(fd, F_GETFD) != -1) ++n;
  return n;
}

// The eight files from openSync are never stored or closed, so the count can only come back to its
// start if dropping a File closes its descriptor. Opening with 'w' leaves the file empty, hence
// the 0 bytes read.
TEST(sys_fs, a_file_dropped_unclosed_closes_its_descriptor) {
  sys_script s(15);
  // The loop and libuv's pool open descriptors of their own on first use.
  EXPECT_EQ(s.run(async_module(imports, "fs.rmdirSync(await fs.mkdtemp(tmpdir() + '/warm-XXXXXX')); return 1;")), "1");
  // Counted after the warm-up run on the same sys_script; taken earlier, the descriptors the loop
  // keeps for itself would look like leaks.
  const int before = open_descriptors();
  EXPECT_EQ(s.run(async_module(imports, R"(
    const dir = await fs.mkdtemp(tmpdir() + '/drop-XXXXXX');
    for (let i = 0; i < 8; ++i) fs.openSync(dir + '/f', 'w');
    const kept = await fs.open(dir + '/f');
    const read = kept.read();  // the request holds the File
    globalThis.kept = null;
    const bytes = await read;
    fs.unlinkSync(dir + '/f'); fs.rmdirSync(dir);
    return bytes.byteLength;
  )")),
            "0");
  // s is still alive here, so the files were closed while the script ran and not by tearing the
  // runtime down.
  EXPECT_EQ(open_descriptors(), before);
}

// Awaiting fs.stat in the while loops gives the event loop a chance to deliver watch events; a
// bare loop would spin forever. The first callback throws after recording its event, and the event
// for 'two' then proves that the watch goes on. The error turns up once in reports.
TEST(sys_fs, watch_reports_changes_and_survives_a_throwing_callback) {
  // events & 3 accepts a rename (1) or a change (2), whichever the system reports first. path is
  // read before close because a closed watcher throws on it, where a closed File just gives an
  // empty value.
  EXPECT_EQ(run_fs(R"(
    const seen = [];
    let calls = 0;
    const w = fs.watch(dir, function (name, events, status) {
      seen.push([this === w, name, events & 3 ? 'event' : 'none', status].join(':'));
      if (++calls === 1) throw new Error('callback failed');
    });
    const p = w.path;
    fs.openSync(dir + '/one', 'w').closeSync();
    while (!seen.length) await fs.stat(dir);
    fs.openSync(dir + '/two', 'w').closeSync();
    while (!seen.some((s) => s.includes('two'))) await fs.stat(dir);
    w.close();
    let closed;
    try { w.path; } catch (e) { closed = e.message; }
    let noCallback;
    try { fs.watch(dir, 1); } catch (e) { noCallback = e.message; }
    fs.unlinkSync(dir + '/one'); fs.unlinkSync(dir + '/two'); fs.rmdirSync(dir);
    return [p === dir, seen[0], closed, noCallback, reports.join()].join('|');
  )"),
            "true|true:one:event:0|WatchFS object expected|no callback function provided|callback failed");
}

}  // namespace
}  // namespace xdomjs_uv_test
