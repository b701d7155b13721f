/*
 * Runs scripts that use "@storage" on a real file in a fresh folder and compares what they log
 * with the expected text. Each run_module() call evaluates one module in the fixture's context,
 * drains the pending jobs, runs the collector and returns the joined log, so later calls in a test
 * read what earlier ones saved at the same path. A storage has to be closed or collected before
 * the next module opens the file, because a second writer is refused. Two tests end by opening the
 * file directly and running the checker over it.
 */
#include "storage/storage_module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "jsengine/runtime/atom.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"
#include "storage/db_check.h"
#include "storage/db_record.h"
#include "tests/temp_folder.h"

namespace {

using namespace vjs;

// A runtime and context with "@storage" declared, as the script host will.
class storage_module_test : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test_support::make_temp_folder("vorlix-storage-module");
    path = folder + "/data.db";
    start();
  }
  void TearDown() override {
    stop();
    std::system(("rm -rf '" + folder + "'").c_str());
  }
  void start() {
    rt = create_runtime();
    ctx = create_context(rt);
    ASSERT_EQ(storage::declare_storage_module(ctx), 0);
    // The path is pasted into a quoted script literal, so it must hold no quote or backslash. The
    // trailing 0 gives the script a known result to compare.
    ASSERT_EQ(run("globalThis.log = []; globalThis.path = '" + path + "'; 0"), "0");
  }
  void stop() {
    release_context(ctx);
    destroy_runtime(rt);
    ctx = nullptr;
  }
  // Copies by length, not up to the first zero, so text with embedded zeros survives. A failed
  // conversion gives an empty string.
  std::string text(script_value v) {
    size_t length = 0;
    const char* s = value_to_cstring(ctx, &length, v);
    if (!s) return {};
    std::string result(s, length);
    release_cstring(ctx, s);
    return result;
  }
  // Gives "name: message", so a script that throws shows its error in place of the log a test
  // expected.
  std::string error_text() {
    const script_value e = take_exception(ctx);
    const script_value name = get_property(ctx, e, atom_name);
    const script_value message = get_property(ctx, e, atom_message);
    std::string result = text(name) + ": " + text(message);
    release_value(ctx, name);
    release_value(ctx, message);
    release_value(ctx, e);
    return result;
  }
  // Evaluates plain script code, whose result is the value of its last expression; run_module()
  // reads the log back this way. The fifth argument, 0 here and 1 there, selects a module, which
  // import statements need.
  std::string run(const std::string& source) {
    script_value r = eval_code(ctx, source.c_str(), source.size(), "test.js", 0, 1);
    if (value_is_exception(r)) return error_text();
    std::string out = text(r);
    release_value(ctx, r);
    return out;
  }
  // Runs `source` as a module; the log joined by "," or the error.
  std::string run_module(const std::string& source) {
    // The log is a global that outlives each module, so it is emptied before the next one runs.
    run("log.length = 0");
    const script_value r = eval_code(ctx, source.c_str(), source.size(), "main.js", 1, 1);
    if (value_is_exception(r)) return error_text();
    release_value(ctx, r);
    // A status of 0 means that no job is left, and a negative one that a job threw. The first
    // error ends the run and replaces the log.
    for (;;) {
      JSContext* job_ctx = nullptr;
      const int status = run_pending_job(rt, &job_ctx);
      if (status == 0) break;
      if (status < 0) return error_text();
    }
    // Frees storages that are reachable only through cycles, so their changes are in the file
    // before the next module opens it.
    run_gc(rt);
    return run("log.join(',')");
  }

  std::string folder, path;
  JSRuntime* rt = nullptr;
  JSContext* ctx = nullptr;
};

// The second module reads everything back from the file, in a session that never saw the original
// objects. Sharing must survive as well: a and b were one object and must still be one.
TEST_F(storage_module_test, graph_round_trip) {
  EXPECT_EQ(run_module(R"(
    import { open } from '@storage';
    const s = open(path);
    const shared = { v: 1 };
    s.root = { name: 'x', count: 3, half: 2.5, list: [1, 'a', [true]], when: new Date(86400000), big: 5n,
               empty: '', nothing: undefined, control: '\u0001abc', zero: '\u0000z', a: shared, b: shared,
               bytes: new Uint8Array([1, 2]).buffer };
    s.commit();
    // Saved objects reload on access.
    log.push(s.root.name, s.root.list[2][0], s.root.a === s.root.b);
    s.close();
  )"),
            "x,true,true");
  // join() writes both '' and undefined as nothing, which gives the two empty places after 5. The
  // key count of 13 shows that the undefined property was stored too.
  EXPECT_EQ(run_module(R"(
    import { open } from '@storage';
    const s = open(path);
    const r = s.root;
    log.push(r.name, r.count, r.half, r.list.length, r.list[1], r.when.getTime(), typeof r.big, r.big,
             r.empty, r.nothing, r.control === '\u0001abc', r.zero === '\u0000z', r.a === r.b,
             new Uint8Array(r.bytes).join('|'), String(s), Object.keys(r).length);
    s.close();
  )"),
            "x,3,2.5,3,a,86400000,bigint,5,,,true,true,true,1|2,[object Storage],13");
  storage::dbStorage* db = storage::db_open(path.c_str(), false);
  ASSERT_TRUE(db);
  auto problems = storage::check_database(*db);
  // The message is evaluated only when the expectation fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(problems.empty()) << problems.front();
  storage::db_close(db);
}

// The 600 items share seven names, and 600 is 85 * 7 + 5, so n0 to n4 have 86 items each and n5
// and n6 have 85. Setting the taken key 5 answers false until the third argument allows replacing,
// and replacing leaves the length at 600. The reversed select from 14 to 10 leaves out its start,
// 14, but keeps 10. Deleting 'n3' without naming an object answers false, since that index is not
// unique.
TEST_F(storage_module_test, indexes) {
  EXPECT_EQ(run_module(R"(
    import { open } from '@storage';
    const s = open(path);
    const byId = s.createIndex('integer');
    const byName = s.createIndex('string', false);
    s.root = { byId, byName };
    for (let i = 0; i < 600; ++i) {
      const item = { i, name: 'n' + (i % 7) };
      byId.set(i, item);
      byName.set(item.name, item);
    }
    log.push(byId.set(5, {}), byId.set(5, { i: 'x' }, true), byId.get(5).i, byId.get(1000), byName.get('zz').length);
    log.push(byId.length, byId.unique, byName.unique, byId.type, byName.type);
    log.push([...byId.select(10, 14)].map(o => o.i).join('|'));
    log.push([...byId.select(14, 10, false, false)].map(o => o.i).join('|'));
    log.push(byName.get('n3').length, byId.delete(7), byId.get(7), byName.delete('n3'));
    try { s.createIndex('int'); } catch (e) { log.push(e.message); }
    try { byId.set(1, 5); } catch (e) { log.push(e.message); }
    try { byId.delete(); } catch (e) { log.push(e.message); }
    log.push(byId.get(1.5));
    s.commit();
    s.close();
  )"),
            "false,true,x,,0,600,true,false,integer,string,10|11|12|13|14,13|12|11|10,86,true,,false,"
            "invalid Index type,index can contain only plain objects,no key to delete,");
  // One key was deleted, so 599 remain. Item 599 is named n4 because 599 is 85 * 7 + 4.
  EXPECT_EQ(run_module(R"(
    import { open } from '@storage';
    const s = open(path);
    const { byId, byName } = s.root;
    log.push(byId.length, byId.get(599).name, byName.get('n1').length, String(byId), String(byId.select(1, 2)));
    s.close();
  )"),
            "599,n4,86,[object Storage.Index],[object Storage.IndexIterator]");
}

// After close(), a second close() and reading root both give undefined, which shows as two empty
// places in the log, while commit() throws.
TEST_F(storage_module_test, classes_and_refusals) {
  EXPECT_EQ(run_module(R"(
    import { open } from '@storage';
    class Point { constructor(x) { this.x = x; } get double() { return this.x * 2; } }
    const s = open(path);
    s.registerClass(Point);
    s.root = { p: new Point(4) };
    s.commit();
    try { s.registerClass(5); } catch (e) { log.push(e.message); }
    try { open(path); } catch (e) { log.push('second writer refused'); }
    s.close();
    log.push(s.close(), s.root);
    try { s.commit(); } catch (e) { log.push(e.message); }
  )"),
            "reference to user defined class expected,second writer refused,,,storage is closed");
  // Without registerClass the object loads without the getter, so double is undefined. Once
  // registered, the class supplies double, and x still comes from the file: this Point has no
  // constructor that could set it, yet the result is 2 * 4.
  EXPECT_EQ(run_module(R"(
    import { open } from '@storage';
    class Point { get double() { return this.x * 2; } }
    let s = open(path);
    log.push(s.root.p.double);
    s.close();
    s = open(path);
    s.registerClass(Point);
    log.push(s.root.p.double, s.root.p instanceof Point);
    s.close();
  )"),
            ",8,true");
}

// Four modules work on one file, and only the last calls close(). The others depend on the storage
// being saved when its last reference goes or the collector frees it.
TEST_F(storage_module_test, a_dropped_storage_saves_its_changes) {
  // Dropped at once, its root and a new object with it.
  EXPECT_EQ(run_module(R"(
    import { open } from '@storage';
    (() => {
      const s = open(path);
      s.root = { a: 1 };
      s.commit();
      s.root.a = 2;
      s.root.b = { c: 3 };
    })();
  )"),
            "");
  // Dropped while an object of it lives on: that object still reads and
  // writes through the storage, and saves when it goes.
  EXPECT_EQ(run_module(R"(
    import { open } from '@storage';
    globalThis.kept = (() => { const s = open(path); return s.root.b; })();
    log.push(kept.c);
    kept.c = 4;
  )"),
            "3");
  // Drops the last reference to the object. The empty module after it is there for its collector
  // run, which must be over before the file is opened again.
  run("delete globalThis.kept");
  run_module("");
  // In a cycle the collector frees together.
  EXPECT_EQ(run_module(R"(
    import { open } from '@storage';
    (() => {
      const s = open(path);
      const r = s.root;
      r.self = r;
      r.a = 5;
    })();
  )"),
            "");
  // The 5 was written inside the cycle and the 4 through the kept object, so both ways of dropping
  // a storage saved their changes.
  EXPECT_EQ(run_module(R"(
    import { open } from '@storage';
    const s = open(path);
    log.push(s.root.a, s.root.b.c, s.root.self === s.root);
    s.close();
  )"),
            "5,4,true");
  storage::dbStorage* db = storage::db_open(path.c_str(), false);
  ASSERT_TRUE(db);
  auto problems = storage::check_database(*db);
  EXPECT_TRUE(problems.empty()) << problems.front();
  storage::db_close(db);
}

}  // namespace
