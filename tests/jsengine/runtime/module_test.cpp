/*
 * Runs ES modules through the engine and checks the order in which they load, link and evaluate,
 * and the errors they raise. Two loader callbacks serve the sources from one table in the fixture,
 * which reaches them as their opaque pointer. A test fills the table and evaluates a main module;
 * the fixture then drains the job queue, forces a collection and reads back what the scripts
 * pushed to a global `log` array. That array belongs to one context, so a test that swaps contexts
 * must create it again. The later tests write compiled modules to a binary image, read them back
 * in a fresh context and compare the outcome, or damage the bytes and expect a refusal.
 */
#include "jsengine/runtime/module.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/jsengine/engine_fixture.h"
#include "jsengine/runtime/allocator.h"
#include "jsengine/vm/binary_image.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/compiler/jsx_driver.h"

namespace {

using namespace vjs;

// Modules come from an in-memory table of sources; every program logs
// through the global `log` array, which `run_main` returns joined by ",".
class module_test : public engine_test {
 protected:
  void SetUp() override {
    // The base set-up has to run first, since the lines below already use the runtime and the
    // context.
    engine_test::SetUp();
    // The two callbacks differ in what they hand back: `load` gives a compiled record, `load_text`
    // the raw characters, as a JSON import needs them. Both are static functions, so the fixture
    // travels as the opaque pointer.
    rt->module_loader = &module_test::load;
    rt->module_source = &module_test::load_text;
    rt->module_loader_opaque = this;
    // The trailing `0` makes the completion value a plain number, so the check does not depend on
    // how an array turns into text.
    ASSERT_EQ(run("globalThis.log = []; 0"), "0");
  }

  // The source of module `name`, counted as a load; null with a
  // ReferenceError raised when the test gave none.
  static const std::string* source_of(JSContext* ctx, const char* name, void* opaque) {
    auto* self = static_cast<module_test*>(opaque);
    // Counted before the lookup, so a request for a missing module counts too. The counts run on
    // for the whole test; a new context does not reset them.
    self->loads[name]++;
    const auto it = self->sources.find(name);
    if (it == self->sources.end()) {
      raise_reference_error(ctx, "could not load module '%s'", name);
      return nullptr;
    }
    // Points into the map's own string. The lookup uses `find`, which inserts nothing, so the
    // pointer stays good while compiling this module loads further ones; it must not be kept once
    // a test assigns a new table.
    return &it->second;
  }

  // Compiles the source into a module record without running its body. Imports of that module are
  // loaded in turn through the same callback before `eval_code` returns. On failure the exception
  // stays pending and null tells the engine so.
  static JSModuleDef* load(JSContext* ctx, const char* name, void* opaque) {
    const std::string* source = source_of(ctx, name, opaque);
    if (!source) return nullptr;
    const script_value m = eval_code(ctx, source->c_str(), source->size(), name, 0x21, 1);
    if (value_is_exception(m)) return nullptr;
    auto* record = static_cast<JSModuleDef*>(value_ptr(m));
    // The value is given up before the record is returned. The record lives on because the
    // context's list of loaded modules still holds it, so the caller gets a borrowed pointer.
    release_value(ctx, m);
    return record;
  }

  // Hands out a fresh copy allocated from the context, so the buffer is independent of the table
  // and passes to the caller.
  static char* load_text(JSContext* ctx, const char* name, size_t* length, void* opaque) {
    const std::string* source = source_of(ctx, name, opaque);
    if (!source) return nullptr;
    auto* text = static_cast<char*>(ctx_alloc(ctx, source->size() + 1));
    if (!text) return nullptr;
    // The terminating zero is copied but not counted in the length: `{ name: 1 }` copies 12 bytes
    // and reports 11.
    memcpy(text, source->c_str(), source->size() + 1);
    *length = source->size();
    return text;
  }

  // Runs jobs until none is left, including those that other jobs add on the way. Zero from
  // `run_pending_job` means the queue is empty and a negative result means a job threw; in that
  // case the remaining jobs stay queued and the caller reads the exception.
  bool drain_jobs() {
    for (;;) {
      JSContext* job_ctx = nullptr;
      const int r = run_pending_job(rt, &job_ctx);
      if (r == 0) return true;
      if (r < 0) return false;
    }
  }

  // Evaluates `source` as module `name`, runs the jobs, and answers the log
  // (or "Name: message" of what was thrown).
  std::string run_main(const std::string& source, const char* name = "main.js") {
    // `name` does more than label errors: relative imports resolve against it, and other modules
    // can import the main module by it. A second program in the same context therefore takes
    // another name, as "main2.js" does below.
    const script_value r = eval_code(ctx, source.c_str(), source.size(), name, 1, 1);
    if (value_is_exception(r)) return error_text();
    // The result itself is not inspected. Code after a top-level await and the callbacks of
    // `import()` run as jobs, so the log is complete only after the queue has been drained.
    release_value(ctx, r);
    if (!drain_jobs()) return error_text();
    // A collection must keep every binding the records reach.
    run_gc(rt);
    return run("log.join(',')");
  }

  // Takes the pending exception out of the context, so a later step starts with none, and formats
  // it as "Name: message". It must be called while an exception is pending. The text is copied
  // into a string before the three values are released.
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

  std::map<std::string, std::string> sources;
  std::map<std::string, int> loads;
};

struct normalize_case {
  const char* base;
  const char* name;
  const char* expected;
};

// The last component of the base is dropped to get a directory, and the leading "./" and "../"
// steps are applied to it. For "a/b/c.js" with "./.././x.js" the directory is "a/b"; "." leaves
// it, ".." cuts it to "a", the next "." leaves it again, which gives "a/x.js". A name without a
// leading dot, such as "lib", comes back unchanged.
TEST_F(module_test, default_normalisation) {
  const normalize_case cases[] = {
      {"a/b/c.js", "../x.js", "a/x.js"},
      {"c.js", "./x.js", "x.js"},
      {"a/b.js", "lib", "lib"},
      {"a/b/c.js", "./.././x.js", "a/x.js"},
      {"a/b/c.js", "../../x.js", "x.js"},
      {"a/b/c.js", "../../../x.js", "../x.js"},  // stops at an empty directory
      {"../b.js", "../x.js", "../../x.js"},      // and at a ".." component
      {"/abs/dir/m.js", "./sub/y.js", "/abs/dir/sub/y.js"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " + " + c.name);
    char* result = normalize_module_name_default(ctx, c.base, c.name);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, c.expected);
    // The result is a new string owned by the caller, even when it equals the name passed in.
    ctx_free(ctx, result);
  }
}

// One program with the modules it may import. `expected` is the joined log, or "Name: message"
// when evaluating the main module throws.
struct program_case {
  const char* name;
  std::map<std::string, std::string> modules;
  const char* main;
  const char* expected;
};

TEST_F(module_test, programs) {
  // In the plain cycle, a.js imports b.js, so b.js runs first. It can already call the hoisted
  // `fa`, but reading the constant `a` throws a ReferenceError because a.js has not initialised it
  // yet; hence "b:fa,ReferenceError,a:fb,A". The later imports of both modules run nothing again.
  const program_case cases[] = {
      {"live bindings, default and renamed imports",
       {{"lib/a.js", "export let a = 1; export function inc() { a++; } export default 'dflt';"
                     "export { a as alias };"}},
       "import d, { a, inc, alias } from './lib/a.js'; log.push(a, d); inc(); log.push(a, alias);",
       "1,dflt,2,2"},
      {"namespace: sorted, non-extensible, tagged, own-only `in`",
       {{"m.js", "export let zeta = 1, alpha = 2; export function mid() {} export default 0;"}},
       "import * as ns from './m.js';"
       "log.push(Object.keys(ns).join(' '), Object.isExtensible(ns), ns[Symbol.toStringTag],"
       "  'toString' in ns, 'alpha' in ns, Object.getPrototypeOf(ns) === null);"
       "try { ns.alpha = 5; } catch (e) { log.push(e.name); }"
       "log.push(Object.getOwnPropertyDescriptor(ns, 'alpha').writable, Reflect.deleteProperty(ns, 'zeta'));"
       "try { Object.freeze(ns); } catch (e) { log.push(e.name); }",
       "alpha default mid zeta,false,Module,false,true,true,TypeError,true,false,TypeError"},
      {"export * leaves default behind; ambiguous names leave the namespace",
       {{"x.js", "export const n = 'x'; export const only = 1; export default 'xd';"},
        {"y.js", "export const n = 'y';"},
        {"both.js", "export * from './x.js'; export * from './y.js';"}},
       "import * as ns from './both.js'; log.push(Object.keys(ns).join(' '));",
       "only"},
      {"star exports reaching one binding are not ambiguous",
       {{"x.js", "export const n = 'x';"},
        {"p.js", "export * from './x.js';"},
        {"q.js", "export { n } from './x.js';"},
        {"both.js", "export * from './p.js'; export * from './q.js';"}},
       "import { n } from './both.js'; log.push(n);",
       "x"},
      {"an ambiguous import names the export, then the module",
       {{"x.js", "export const n = 1;"},
        {"y.js", "export const n = 2;"},
        {"both.js", "export * from './x.js'; export * from './y.js';"}},
       "import { n } from './both.js';",
       "SyntaxError: export 'n' in module 'both.js' is ambiguous"},
      {"a missing export",
       {{"x.js", "export const n = 1;"}},
       "import { m } from './x.js';",
       "SyntaxError: Could not find export 'm' in module 'x.js'"},
      {"a cycle evaluates each module once; hoisted functions work early",
       {{"a.js", "import { b, fb } from './b.js'; log.push('a:' + fb()); export const a = 'A';"
                 "export function fa() { return 'fa'; }"},
        {"b.js", "import { a, fa } from './a.js'; log.push('b:' + fa());"
                 "try { a; } catch (e) { log.push(e.name); } export const b = 'B';"
                 "export function fb() { return 'fb'; }"}},
       "import './a.js'; import './b.js'; import { a } from './a.js'; log.push(a);",
       "b:fa,ReferenceError,a:fb,A"},
      {"export * as name and re-exported namespaces",
       {{"x.js", "export const n = 1;"},
        {"r.js", "export * as inner from './x.js'; import * as ns from './x.js'; export { ns };"}},
       "import { inner, ns } from './r.js'; import * as r from './r.js';"
       "log.push(inner.n, inner === ns, r.inner === ns, Object.keys(r).join(' '));",
       "1,true,true,inner ns"},
      {"default export forms",
       {{"f.js", "export default function () { return 1; }"},
        {"c.js", "export default class {}"},
        {"e.js", "export default (() => 3);"},
        {"n.js", "export default function named() {}"}},
       "import f from './f.js'; import c from './c.js'; import e from './e.js'; import n from './n.js';"
       "log.push(f.name, f(), c.name, e.name, e(), n.name);",
       "default,1,default,default,3,named"},
      {"import.meta is one object per module without prototype",
       {{"m.js", "export const meta = import.meta;"}},
       "import { meta } from './m.js'; log.push(meta === import.meta, import.meta === import.meta,"
       "  Object.getPrototypeOf(import.meta) === null);",
       "false,true,true"},
      // Loading is done within import(): a module that cannot load rejects
      // at once, before the one that loaded is linked and run in a job.
      {"dynamic import resolves with the namespace and rejects a missing module",
       {{"d.js", "export const v = 7; log.push('d runs');"}},
       "import('./d.js').then(ns => log.push(ns.v, ns[Symbol.toStringTag]));"
       "import('./none.js').catch(e => log.push(e.name, e.message));",
       "d runs,ReferenceError,could not load module 'none.js',7,Module"},
      {"a module that cannot be loaded",
       {},
       "import './nope.js';",
       "ReferenceError: could not load module 'nope.js'"},
      {"an imported binding is read-only",
       {{"x.js", "export let n = 1;"}},
       "import { n } from './x.js'; try { n = 2; } catch (e) { log.push(e.name); } log.push(n);",
       "TypeError,1"},
      // Top-level await: each module runs up to its first await in graph
      // order, the rest of each follows in turn, its importers after it.
      {"two imports awaiting at their top level",
       {{"a.js", "log.push('a1'); await null; log.push('a2'); export const a = 'A';"},
        {"b.js", "log.push('b1'); await null; await null; log.push('b2'); export const b = 'B';"},
        {"c.js", "log.push('c'); export const c = 'C';"}},
       "import { a } from './a.js'; import { b } from './b.js'; import { c } from './c.js';"
       "log.push('main', a, b, c);",
       "a1,b1,c,a2,b2,main,A,B,C"},
      {"a module without await waits for the awaiting module it imports",
       {{"slow.js", "await Promise.resolve(); log.push('slow'); export const v = 1;"},
        {"mid.js", "import { v } from './slow.js'; log.push('mid', v);"},
        {"side.js", "log.push('side');"}},
       "import './mid.js'; import './side.js'; log.push('main');",
       "side,slow,mid,1,main"},
      {"the body's promise jobs run between the awaits of modules",
       {{"t.js", "Promise.resolve().then(() => log.push('tick')); log.push('t'); await 0; log.push('t done');"}},
       "import './t.js'; log.push('main');",
       "t,tick,t done,main"},
      {"a cycle through an awaiting module completes once",
       {{"x.js", "import { y } from './y.js'; log.push('x', typeof y); await null; export const x = 'X';"},
        {"y.js", "import { x } from './x.js'; log.push('y'); export const y = 'Y';"
                 "export function readX() { return x; }"}},
       "import { x } from './x.js'; import { readX } from './y.js'; log.push(x, readX());",
       "y,x,string,X,X"},
      {"await in blocks, loops and for await",
       {},
       "let total = 0; for (const v of [1, 2]) total += await v;"
       "for await (const v of [Promise.resolve(3)]) total += v; if (await true) log.push(total);",
       "6"},
      {"an awaiting module's failure rejects its importers with the same error",
       {{"bad.js", "await null; throw new Error('late');"},
        {"user.js", "import './bad.js'; log.push('user never runs');"}},
       "import('./user.js').catch(e => { globalThis.first = e; log.push(e.message); })"
       "  .then(() => import('./bad.js')).catch(e => log.push(e === globalThis.first));",
       "late,true"},
      {"a JSON module's document is its default export, one object for every import",
       {{"d.json", "{ \"list\": [1, 2], \"name\": \"d\" }"},
        {"other.js", "import d from './d.json' with { type: 'json' }; export const same = d;"}},
       "import d from './d.json' with { type: 'json' }; import * as ns from './d.json' with { type: 'json' };"
       "import { same } from './other.js';"
       "log.push(d.name, d.list.length, same === d, Object.keys(ns).join(), Object.isExtensible(d));"
       "import('./d.json', { with: { type: 'json' } }).then(m => log.push(m.default === d));",
       "d,2,true,default,true,true"},
      {"a JSON module exports nothing but its default",
       {{"d.json", "{ \"name\": \"d\" }"}},
       "import { name } from './d.json' with { type: 'json' };",
       "SyntaxError: Could not find export 'name' in module 'd.json'"},
      {"text that is no JSON fails to load",
       {{"d.json", "{ name: 1 }"}},
       "import d from './d.json' with { type: 'json' };",
       "SyntaxError: expecting property name"},
      {"a module imported with and without a type is two modules",
       {{"d.json", "export default 'code';"}},
       "import code from './d.json' with {}; log.push(code);"
       "import('./d.json', { with: { type: 'json' } }).catch(e => log.push(e.name));",
       "code,SyntaxError"},
      {"an attribute key no loader takes and a type no loader knows",
       {{"x.js", "export default 1;"}},
       "import('./x.js', { with: { kind: 'js' } }).catch(e => log.push(e.name, e.message));"
       "import('./x.js', { with: { type: 'css' } }).catch(e => log.push(e.name, e.message));"
       "import('./x.js', { with: { type: 1 } }).catch(e => log.push(e.name));"
       "import('./x.js', 'json').catch(e => log.push(e.name));"
       "import('./x.js', { with: undefined }).then(ns => log.push(ns.default));",
       "SyntaxError,unsupported import attribute 'kind',TypeError,unsupported module type 'css',TypeError,"
       "TypeError,1"},
      {"a static import with an unsupported attribute fails to load",
       {{"x.js", "export default 1;"}},
       "import x from './x.js' with { kind: 'js' };",
       "SyntaxError: unsupported import attribute 'kind'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh context per program: records stay in their context.
    release_context(ctx);
    ctx = create_context(rt);
    ASSERT_NE(ctx, nullptr);
    // The new context has its own global object, so the log made in SetUp is gone.
    ASSERT_EQ(run("globalThis.log = []; 0"), "0");
    // Replaces the whole table. Cases reuse names such as "x.js" with different text, which works
    // because neither the old sources nor the old records remain.
    sources = c.modules;
    EXPECT_EQ(run_main(c.main), c.expected);
  }
}

// Evaluates a failing module twice in one context, the second time from a different main module
// and through `import()`. The log is not cleared in between, so "bad runs" in the second result
// stems from the first run; a single occurrence shows that the body did not run again.
TEST_F(module_test, failed_evaluation_throws_the_same_exception_again) {
  sources["bad.js"] = "log.push('bad runs'); throw new Error('boom');";
  sources["user.js"] = "import './bad.js';";
  EXPECT_EQ(run_main("import './user.js';"), "Error: boom");
  // Cleared first, so the identity check can hold only if bad.js rejects with the very error that
  // user.js rejects with.
  ASSERT_EQ(run("globalThis.first = undefined; 0"), "0");
  // bad.js and its importers keep the error; none runs or loads again.
  EXPECT_EQ(run_main("import('./bad.js').catch(e => { log.push(e.message); globalThis.first = e; });"
                     "import('./user.js').catch(e => log.push(e === globalThis.first));",
                     "main2.js"),
            "bad runs,boom,true");
  // Two main modules ask for these files, but the failed records stay in the context and answer
  // the second request without the loader.
  EXPECT_EQ(loads["bad.js"], 1);
  EXPECT_EQ(loads["user.js"], 1);
}

// `message` leaves out the "SyntaxError: " prefix, which the test adds.
struct syntax_case {
  const char* source;
  const char* message;
};

TEST_F(module_test, syntax_errors) {
  const syntax_case cases[] = {
      {"import { a } './x.js';", "from clause expected"},
      {"import { a } from x;", "string expected"},
      {"import { , } from './x.js';", "identifier expected"},
      {"import * from './x.js';", "expecting 'as'"},
      {"import * as eval from './x.js';", "invalid import binding"},
      {"import { a, b as a } from './x.js';", "duplicate import binding"},
      {"export 1;", "invalid export syntax"},
      {"export const a = 1; export { a };", "duplicate exported name 'a'"},
      {"export { missing };", "exported variable 'missing' does not exist"},
      {"export { default };", "identifier expected"},
      {"function f() {} function f() {}", "invalid redefinition of global identifier in module code"},
      {"export { a as '\\uD800' }; const a = 1;", "invalid export name"},
      {"{ export const a = 1; }", "unsupported keyword: export"},
      {"import x from './x.js' with { type: 'json', 'typ\\u0065': 'json' };", "duplicate import attribute 'type'"},
      {"export * from './x.js' with { type: json };", "string expected"},
      {"import './x.js' with { 1: 'a' };", "attribute name expected"},
      {"function f() { await 1; }", "unexpected 'await' keyword"},
      {"const f = () => await 1;", "unexpected 'await' keyword"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const script_value r = eval_code(ctx, c.source, strlen(c.source), "bad.js", 0x21, 1);
    ASSERT_TRUE(value_is_exception(r));
    EXPECT_EQ(error_text(), std::string("SyntaxError: ") + c.message);
  }
  // Nothing is left in the context's list.
  EXPECT_TRUE(list_empty(&ctx->loaded_modules));
}

// Pins down the stages a module passes through. Compiling loads its imports, so the record is
// resolved, but linking and evaluation wait for `run_compiled`. The empty log shows that x.js has
// not run either.
TEST_F(module_test, compile_only_leaves_the_module_unlinked) {
  sources["x.js"] = "log.push('x runs'); export const n = 1;";
  const char* source = "import { n } from './x.js'; log.push('main runs', n);";
  const script_value m = eval_code(ctx, source, strlen(source), "main.js", 0x21, 1);
  ASSERT_EQ(value_tag(m), tag_module);
  auto* record = static_cast<JSModuleDef*>(value_ptr(m));
  EXPECT_TRUE(record->resolved);
  EXPECT_FALSE(record->instantiated);
  EXPECT_EQ(record->evaluation, module_evaluation::none);
  EXPECT_EQ(run("log.join(',')"), "");
  // `run_compiled` takes over the reference to the module value, so `m` is not released
  // afterwards, while the returned value belongs to the caller.
  const script_value r = run_compiled(ctx, m, value_undefined);
  ASSERT_FALSE(value_is_exception(r));
  release_value(ctx, r);
  EXPECT_EQ(run("log.join(',')"), "x runs,main runs,1");
}

// Gives the export its value and passes the result of the assignment on as its own, so -1 from a
// failed assignment is not lost.
int native_init(JSContext* ctx, JSModuleDef* m) {
  return assign_module_export(ctx, m, "answer", value_from_int32(42));
}

// Shows the order a native module needs: create the record, declare its exports, and assign values
// only from the init callback, once an import has brought the variables into being.
TEST_F(module_test, native_modules) {
  JSModuleDef* m = create_native_module(ctx, "@native", native_init);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(declare_module_export(ctx, m, "answer"), 0);
  // A name can be declared once. The second attempt leaves an exception pending, which the next
  // line takes so that it cannot leak into later steps.
  EXPECT_EQ(declare_module_export(ctx, m, "answer"), -1);
  EXPECT_EQ(error_text(), "SyntaxError: duplicate exported name 'answer'");
  // Before the variables exist an assignment fails and releases the value.
  EXPECT_EQ(assign_module_export(ctx, m, "answer", value_from_int32(1)), -1);
  // '@native' has no entry in the source table, so the import can succeed only by finding the
  // record created above under that name; asking the loader would raise a ReferenceError.
  EXPECT_EQ(run_main("import { answer } from '@native'; import * as ns from '@native';"
                     "log.push(answer, Object.keys(ns).join());"),
            "42,answer");
  // The variables exist by now, so this fails for another reason than the early assignment did:
  // the name was not declared.
  EXPECT_EQ(assign_module_export(ctx, m, "unknown", value_from_int32(1)), -1);
}

// The native entry point returns the namespace object directly rather than a promise, so its
// properties can be read without draining jobs. A load failure likewise shows as a pending
// exception.
TEST_F(module_test, import_from_native_code) {
  sources["lib/x.js"] = "export const v = 'x';";
  // No script is running: the name is used as it is.
  const script_value ns = import_module_from_caller(ctx, "lib/x.js");
  ASSERT_TRUE(value_is_object(ns));
  const script_value v = get_property_named(ctx, ns, "v");
  EXPECT_EQ(text(v), "x");
  release_value(ctx, v);
  release_value(ctx, ns);
  EXPECT_TRUE(value_is_exception(import_module_from_caller(ctx, "lib/none.js")));
  EXPECT_EQ(error_text(), "ReferenceError: could not load module 'lib/none.js'");
}

TEST_F(module_test, import_meta_outside_modules) {
  // Only module code may name import.meta.
  EXPECT_EQ(run("import.meta"), "SyntaxError: import.meta only valid in module code");
  // Called from native code, with no module running that could own the object, so this fails at
  // run time with a TypeError. The script above is already refused by the compiler with a
  // SyntaxError.
  EXPECT_TRUE(value_is_exception(import_meta(ctx)));
  EXPECT_EQ(error_text(), "TypeError: import.meta not supported in this context");
}

}  // namespace

namespace {

// `held` is compiled but not yet run when another module in the same context fails to link. The
// value keeps its own record alive, but not the record of x.js that it imports, so running `held`
// afterwards has to load that import again.
TEST_F(module_test, a_failure_keeps_records_held_as_values) {
  sources["x.js"] = "log.push('x runs'); export const n = 1;";
  sources["y.js"] = "export const other = 1;";
  const char* held_source = "import { n } from './x.js'; log.push('held runs', n);";
  const script_value held = eval_code(ctx, held_source, strlen(held_source), "held.js", 0x21, 1);
  ASSERT_EQ(value_tag(held), tag_module);
  // A failure to link frees the records nobody holds, x.js among them.
  EXPECT_EQ(run_main("import './x.js'; import { missing } from './y.js';"),
            "SyntaxError: Could not find export 'missing' in module 'y.js'");
  const script_value r = run_compiled(ctx, held, value_undefined);
  // The streamed text is evaluated only if the assertion fails, so `error_text` does not touch the
  // context when there is no exception to take.
  ASSERT_FALSE(value_is_exception(r)) << error_text();
  release_value(ctx, r);
  EXPECT_EQ(run("log.join(',')"), "x runs,held runs,1");
  // Compiling `held` loads x.js once. The failed main module finds that record and its failure
  // frees it, so running `held` loads it a second time. Its body still ran once, as the log shows.
  EXPECT_EQ(loads["x.js"], 2);
}

}  // namespace

namespace {

// a.js and b.js refer to each other, and after the run `keep` is the script's way back to them.
// Each part of its result takes another path: the direct import `a`, `b` through the closure of
// `getB`, and `a` again through the namespace stored inside `b`. A binding that the collector
// failed to mark would break one of them.
TEST_F(module_test, bindings_survive_a_collection) {
  sources["a.js"] = "import { b } from './b.js'; export let a = { v: 'a' }; export const getB = () => b;";
  sources["b.js"] = "import * as nsA from './a.js'; export let b = { v: 'b', nsA };";
  EXPECT_EQ(run_main("import { a, getB } from './a.js'; import * as ns from './b.js';"
                     "globalThis.keep = () => [a.v, getB().v, ns.b.nsA.a.v].join(' ');"),
            "");
  run_gc(rt);
  EXPECT_EQ(run("keep()"), "a b a");
}


// import() in eval code resolves against the module that called eval.
TEST_F(module_test, import_inside_eval_resolves_against_its_caller) {
  // The two files differ only in their directory, so the logged word tells which base was used:
  // './lib.js' gives "app" when resolved against app/main.js and "top" when resolved without a
  // directory.
  sources["app/lib.js"] = "export const where = 'app';";
  sources["lib.js"] = "export const where = 'top';";
  EXPECT_EQ(run_main("eval(\"import('./lib.js').then(ns => log.push('direct', ns.where))\");"
                     "(0, eval)(\"import('./lib.js').then(ns => log.push('indirect', ns.where))\");"
                     "eval(\"eval(\\\"import('./lib.js').then(ns => log.push('nested', ns.where))\\\")\");",
                     "app/main.js"),
            "direct,app,indirect,app,nested,app");
}

// Functions made by eval or new Function keep resolving against the module
// that made them when they run later, after the eval has returned.
TEST_F(module_test, import_in_made_functions_resolves_against_their_maker) {
  sources["app/lib.js"] = "export const where = 'app';";
  sources["lib.js"] = "export const where = 'top';";
  // The three functions are called from a promise job, when neither the eval calls nor the body of
  // main is running any more. The base name must therefore come from the functions themselves.
  // `Promise.all` keeps the order of its inputs, so the joined result does not depend on which
  // import finishes first.
  EXPECT_EQ(run_main("var arrow = eval(\"() => import('./lib.js')\");"
                     "var made = new Function(\"return import('./lib.js')\");"
                     "var nested = (0, eval)(\"(function () { return function () { return import('./lib.js'); }; })()\");"
                     "Promise.resolve().then(() => Promise.all([arrow(), made(), nested()]))"
                     "  .then(r => log.push(r.map(ns => ns.where).join('+')));",
                     "app/main.js"),
            "app+app+app");
}

// --- Module records in the binary image -------------------------------------

using image_bytes = std::vector<uint8_t>;

// Only the main module goes through the image; this one and `image_more` are compiled from the
// source table whenever they are needed. It exports its own namespace, so the graph includes a
// module that refers to itself.
const char* const image_lib =
    "export let n = 1; export function inc() { n++; } export default 'd'; export * as self from './lib.js';";
const char* const image_more = "export const m = 'm'; export * from './lib.js';";
// `inc()` runs before the push, so `n` reads 2 through each of its three paths: the direct import,
// the star export of more.js and the namespace `self`. `own[0]` is "b", the tag of the JSX
// element. The last entry lists main's exports in sorted order; `default` is missing because star
// exports do not pass it on.
const char* const image_main =
    "import d, { n, inc } from './lib.js'; import * as ns from './more.js';"
    "export { n as again } from './lib.js'; export * from './more.js'; export const own = <b>{n}</b>;"
    "inc(); log.push(d, n, ns.m, ns.n, ns.self.n, typeof import.meta, own[0]);"
    "import('./lib.js').then(lib => log.push('dynamic', lib.n));"
    "import('./main.js').then(self => log.push(Object.keys(self).join('|')));";

// Adds the steps between source and image. A test compiles to bytes, starts over in a fresh
// context and runs the bytes there; the image is a plain byte vector, so it outlives the context
// that produced it. Sources and load counts carry over from one context to the next.
class module_image_test : public module_test {
 protected:
  void SetUp() override {
    module_test::SetUp();
    sources = {{"lib.js", image_lib}, {"more.js", image_more}};
  }

  // The image of `source` compiled as module "main.js" (its imports compiled
  // from source alongside, not run).
  image_bytes compile_image(const char* source) {
    const script_value m = eval_code(ctx, source, strlen(source), "main.js", 0x21, 1);
    EXPECT_FALSE(value_is_exception(m)) << take_exception_text();
    image_bytes out = write(m);
    release_value(ctx, m);
    return out;
  }

  // Borrows `v`; the caller still has to release it. The writer's buffer comes from the runtime's
  // allocator, so it is copied into a vector and freed with `rt_free`. A failure is reported here
  // and yields an empty vector, which callers check before using the image.
  image_bytes write(script_value v) {
    size_t size = 0;
    uint8_t* image = write_object(ctx, &size, v, image_bytecode);
    if (!image) {
      ADD_FAILURE() << take_exception_text();
      return {};
    }
    image_bytes out(image, image + size);
    rt_free(rt, image);
    return out;
  }

  // Starts over in a fresh realm with an empty log.
  void fresh_context() {
    release_context(ctx);
    ctx = create_context(rt);
    ASSERT_EQ(run("globalThis.log = []; 0"), "0");
  }

  // Reads `image` with the bytecode option and runs the module it holds: the
  // log, or the error.
  std::string run_image(const image_bytes& image) {
    // The bytecode option is what permits code in the image. The module read here is not linked
    // yet: its imports are found or loaded when `run_compiled` runs it.
    const script_value m = read_object(ctx, image.data(), image.size(), image_bytecode, nullptr);
    if (value_is_exception(m)) return error_text();
    const script_value global = get_global_object(ctx);
    // Consumes the reference to `m` but only borrows `global`, which is why just the latter is
    // released below.
    const script_value r = run_compiled(ctx, m, global);
    release_value(ctx, global);
    if (value_is_exception(r)) return error_text();
    release_value(ctx, r);
    if (!drain_jobs()) return error_text();
    return run("log.join(',')");
  }
};

// Runs the program from source first and uses that log as the yardstick for the run from the
// image, so both ways must agree on bindings, namespaces, JSX and dynamic imports.
TEST_F(module_image_test, a_module_runs_from_its_image) {
  ASSERT_EQ(install_default_jsx_driver(ctx), 0);
  const std::string expected = run_main(image_main);
  ASSERT_EQ(expected, "d,2,m,2,2,object,b,dynamic,2,again|inc|m|n|own|self");
  fresh_context();
  const image_bytes image = compile_image(image_main);
  ASSERT_FALSE(image.empty());
  fresh_context();
  // The driver is installed per context, and the earlier one went away with its context. The
  // compile step above did without it: JSX needs the driver when it runs, not when it is compiled.
  ASSERT_EQ(install_default_jsx_driver(ctx), 0);
  // Code needs the reader's consent.
  const script_value refused = read_object(ctx, image.data(), image.size(), 0, nullptr);
  ASSERT_TRUE(value_is_exception(refused));
  // Compares the 17 characters before the tag number, so the check does not depend on the number
  // itself.
  EXPECT_EQ(take_exception_text().substr(0, 17), "invalid tag (tag=");
  // Read, written again: the same bytes.
  const script_value m = read_object(ctx, image.data(), image.size(), image_bytecode, nullptr);
  ASSERT_FALSE(value_is_exception(m)) << take_exception_text();
  EXPECT_EQ(write(m), image);
  release_value(ctx, m);
  // Reading also entered a record into the context, and releasing the value does not remove it. It
  // has not been resolved, so this selection drops it, and `run_image` starts without a second
  // main.js that an import could find.
  free_modules(ctx, module_selection::unresolved);
  EXPECT_EQ(run_image(image), expected);
}

// The tag of the value after the atom table (names of at most 127 bytes).
uint8_t module_tag_of(const image_bytes& b) {
  // Skips the first byte, reads the number of atoms and steps over each one. The length byte of an
  // atom holds the byte count above its lowest bit, so a value of 16 means 8 bytes follow and the
  // position moves by 9. `at` throws at the end of the data instead of reading past it.
  size_t at = 1;
  const uint8_t atoms = b.at(at++);
  for (uint8_t i = 0; i < atoms; i++) at += 1 + (b.at(at) >> 1);
  return b.at(at);
}

// d.json holds text that is valid JSON but not valid module code. If the image lost the attribute,
// the file would be compiled as code and fail, so "json" in the log shows that the type survived.
// The dynamic import has no source in the table and ends in a ReferenceError.
TEST_F(module_image_test, import_attributes_survive_the_image) {
  sources["d.json"] = "{ \"k\": \"json\" }";
  const char* source =
      "import d from './d.json' with { type: 'json' }; import lib from './lib.js';"
      "log.push(d.k, lib); import('./x.js', { with: { type: 'json' } }).catch(e => log.push(e.name));";
  const image_bytes image = compile_image(source);
  ASSERT_FALSE(image.empty());
  fresh_context();
  const script_value m = read_object(ctx, image.data(), image.size(), image_bytecode, nullptr);
  ASSERT_FALSE(value_is_exception(m)) << take_exception_text();
  EXPECT_EQ(write(m), image);
  release_value(ctx, m);
  free_modules(ctx, module_selection::unresolved);
  EXPECT_EQ(run_image(image), "json,d,ReferenceError");
  // A record whose requests carry no attribute keeps the plain module form.
  const image_bytes plain = compile_image("import lib from './lib.js'; log.push(lib);");
  EXPECT_EQ(module_tag_of(image), image_tag_module_with_attributes);
  EXPECT_EQ(module_tag_of(plain), image_tag_module);
}

// Offsets of the first export's kind and the first import entry's binding and
// request index in the image of a module (atom table and names of at most 127
// bytes). With one import, its function's tag follows the request index.
struct import_offsets {
  size_t var_index;
  size_t request_index;
  size_t export_type;
};

// Walks the tables in the order the image stores them: atoms, module tag, name, requests, exports,
// star exports, imports. It reads the plain module form, where a request is a single number, so it
// does not suit modules with import attributes.
import_offsets find_first_import(const image_bytes& b) {
  size_t at = 1;
  // Reads a variable-length number: seven bits per byte, lowest group first, with the high bit set
  // while more bytes follow. The bytes 0x85 0x01 give 5 + (1 << 7) = 133.
  auto leb = [&]() {
    uint32_t v = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t byte = b.at(at++);
      v |= uint32_t(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return v;
    }
  };
  for (uint32_t atoms = leb(); atoms > 0; atoms--) at += leb() >> 1;
  EXPECT_EQ(b.at(at++), 15);  // the module tag
  leb();                      // name
  for (uint32_t requests = leb(); requests > 0; requests--) leb();
  import_offsets found{};
  for (uint32_t exports = leb(); exports > 0; exports--) {
    // Zero means that no export was seen yet. This cannot clash with a real offset, since the
    // position is already past the atom table and the name.
    if (!found.export_type) found.export_type = at;
    // An export of kind 1 carries one more number than the others; without this step the remaining
    // tables would be read out of place.
    if (b.at(at++) == 1) leb();
    leb();
    leb();
  }
  for (uint32_t stars = leb(); stars > 0; stars--) leb();
  // Without an import entry the offsets below would point into whatever follows the tables.
  EXPECT_GT(leb(), 0u);
  found.var_index = at;
  leb();
  leb();
  found.request_index = at;
  return found;
}

// Changes one byte at a time in chosen places, then cuts the image at every length, then flips
// bits in every byte. The source has a single import entry, which `find_first_import` relies on to
// place the function directly after it.
TEST_F(module_image_test, damaged_records_are_refused) {
  const char* source = "import { n } from './lib.js'; export const k = n; export { inc } from './lib.js';";
  const image_bytes image = compile_image(source);
  ASSERT_FALSE(image.empty());
  // Removes the records left by compiling, so that the check for an empty list further down speaks
  // only about what the reader leaves behind.
  free_modules(ctx, module_selection::all);
  const import_offsets at = find_first_import(image);
  struct damage_case {
    const char* name;
    size_t offset;
    uint8_t value;
    const char* error;
  };
  // The first two values are far beyond what this small module declares, and export kind 2 is one
  // the reader does not know. In the last case the request index takes one byte and the function's
  // tag the next, so an offset of 2 hits the first byte after the tag.
  const damage_case cases[] = {
      {"import from a request that does not exist", at.request_index, 9, "invalid module import"},
      {"import into a binding the function lacks", at.var_index, 90, "module tables do not match its function"},
      {"unknown export kind", at.export_type, 2, "invalid module export"},
      {"function made a derived constructor", at.request_index + 2, 0x04, "module tables do not match its function"},
  };
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.name);
    image_bytes damaged = image;
    damaged.at(c.offset) = c.value;
    const script_value v = read_object(ctx, damaged.data(), damaged.size(), image_bytecode, nullptr);
    ASSERT_TRUE(value_is_exception(v));
    // Searches for the phrase instead of comparing the whole text, so further details in the
    // message do not matter.
    EXPECT_NE(take_exception_text().find(c.error), std::string::npos);
  }
  // Every truncation is refused and leaves no record behind; no byte change
  // crashes the reader.
  for (size_t cut = 0; cut < image.size(); cut++) {
    const script_value v = read_object(ctx, image.data(), cut, image_bytecode, nullptr);
    ASSERT_TRUE(value_is_exception(v)) << cut;
    // Takes and releases the exception, so that the next read starts with none pending.
    release_value(ctx, take_exception(ctx));
  }
  // A list head that points to itself is an empty list. The check covers the four damaged images
  // above as well, since nothing has cleared the list since then.
  EXPECT_EQ(ctx->loaded_modules.next, &ctx->loaded_modules);
  for (size_t i = 0; i < image.size(); i++) {
    // One mask changes the lowest bit and so a value by one; the other changes the highest bit,
    // which in a variable-length number decides whether another byte follows and so shifts
    // everything after it.
    for (const uint8_t flip : {0x01, 0x80}) {
      image_bytes damaged = image;
      damaged[i] ^= flip;
      const script_value v = read_object(ctx, damaged.data(), damaged.size(), image_bytecode, nullptr);
      // Either outcome is accepted, because a changed byte may still give a readable module, for
      // instance one with another name. Whichever value results is released, and the module is not
      // run.
      release_value(ctx, value_is_exception(v) ? take_exception(ctx) : v);
      // A successful read leaves a record in the context, which has to go before the next variant
      // is read.
      free_modules(ctx, module_selection::all);
    }
  }
}

}  // namespace

// A function made by new Function keeps the name of the module that made it
// through its image; code of its own file writes no such name.
TEST_F(module_image_test, made_functions_keep_their_maker_through_the_image) {
  ASSERT_EQ(run_main("globalThis.made = new Function('return 1'); globalThis.own = function () {}; 0", "app/main.js"),
            "");
  // Sends the bytecode of one global function through an image and reports the script name stored
  // in the copy, or "own file" when there is none.
  auto maker_after_image = [&](const char* name) -> std::string {
    const script_value global = get_global_object(ctx);
    const script_value f = get_property_named(ctx, global, name);
    release_value(ctx, global);
    JSFunctionBytecode* b = function_bytecode_of(f);
    if (!b) return "no bytecode";
    // `b` is borrowed from the function, and `value_from_ptr` adds no reference. The count is
    // raised here so that releasing `code` does not use up the reference the function itself
    // holds.
    b->header.ref_count++;
    const script_value code = value_from_ptr(tag_function_bytecode, b);
    const image_bytes image = write(code);
    release_value(ctx, code);
    release_value(ctx, f);
    const script_value read = read_object(ctx, image.data(), image.size(), image_bytecode, nullptr);
    if (value_is_exception(read)) return error_text();
    const JSFunctionBytecode* copy = static_cast<const JSFunctionBytecode*>(value_ptr(read));
    char buffer[64];
    // The name is copied into a string before `read` is released, since `copy` points into the
    // object that `read` keeps alive.
    std::string maker = copy->debug.script_name ? atom_to_cstring(rt, buffer, sizeof buffer, copy->debug.script_name)
                                                : "own file";
    release_value(ctx, read);
    return maker;
  };
  EXPECT_EQ(maker_after_image("made"), "app/main.js");
  EXPECT_EQ(maker_after_image("own"), "own file");
}
