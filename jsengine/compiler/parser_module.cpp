// Import and export declarations of module code, and the binding of a
// module's declarations and exports to its function's closure variables.
#include "jsengine/runtime/atom.h"
#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

// A counted atom held for the duration of a parse step.
struct held_name {
  JSContext* ctx;
  atom a = 0;
  ~held_name() { release_atom(ctx, a); }
  // Takes over the caller's count on `n`, so pass a freshly retained or newly made atom. The atom
  // held before is released first, which lets one holder serve a whole loop of names. A failed
  // read stores 0, and callers test `a` for that.
  void set(atom n) {
    release_atom(ctx, a);
    a = n;
  }
};

// Words such as `from`, `as` and `async` arrive as plain identifiers and are told apart by their
// atom. One spelled with an escape does not count as the word.
bool is_word(parse_state* s, atom word) {
  return s->tok.kind == token_identifier && s->tok.ident.name == word && !s->tok.ident.has_escape;
}

// An export or import name: any identifier name or a string. A counted atom,
// or 0 after raising.
atom read_module_export_name(parse_state* s) {
  // Keywords pass here too, so `export { x as default }` works. The token is not consumed: the
  // caller steps on with next_token, and its own count keeps the name alive past that.
  if (token_is_name(s->tok.kind)) return retain_atom(s->ctx, s->tok.ident.name);
  if (s->tok.kind == token_string) {
    // A name given as a string must be well-formed UTF-16.
    const JSString* text = value_string(s->tok.string.value);
    for (uint32_t i = 0; i < text->length; i++) {
      const uint32_t c = text->unit_at(i);
      // A low surrogate seen here has no high one before it, because a proper pair is stepped over
      // as a whole below.
      if (c >= 0xDC00 && c <= 0xDFFF) {
        s->raise_syntax_error("invalid export name");
        return 0;
      }
      if (c >= 0xD800 && c <= 0xDBFF) {
        // A high surrogate at the very end gets 0 as its successor, which is below 0xDC00 and so
        // is refused. The units D83D DE00 pass; D83D alone does not.
        const uint32_t next = i + 1 < text->length ? text->unit_at(i + 1) : 0;
        if (next < 0xDC00 || next > 0xDFFF) {
          s->raise_syntax_error("invalid export name");
          return 0;
        }
        // Skips the low half of the pair; otherwise the next turn would take it for a lone
        // surrogate.
        i++;
      }
    }
    return value_to_atom(s->ctx, s->tok.string.value);
  }
  s->raise_syntax_error("identifier expected");
  return 0;
}

// A local binding name: an identifier that is not reserved.
atom read_binding_name(parse_state* s) {
  // Stricter than read_module_export_name, since the result names a variable: strings and keywords
  // are refused. It too leaves the token for the caller to step over.
  if (s->tok.kind != token_identifier) {
    s->raise_syntax_error("identifier expected");
    return 0;
  }
  if (s->tok.ident.is_reserved) {
    s->raise_reserved_identifier(s->tok.ident.name);
    return 0;
  }
  return retain_atom(s->ctx, s->tok.ident.name);
}

// Adds one entry to the module's export table. Each named export form goes through here, so the
// duplicate check covers the whole module; only `export * from` bypasses it. Callers pass `out`
// when they still have to fill in the entry.
int export_name_entry(parse_state* s, atom local_name, atom export_name, module_export_type type,
                      module_export_entry** out) {
  JSModuleDef* m = s->cur_func->module;
  // The exported name has to be unique, not the local one: `export { a, a as b }` is fine, `export
  // { a as c, b as c }` is not.
  if (find_export_entry(m, export_name)) {
    char buffer[64];
    return s->raise_syntax_error("duplicate exported name '%s'",
                                 atom_to_cstring(s->ctx->rt, buffer, sizeof buffer, export_name));
  }
  module_export_entry* e = add_export_entry(s->ctx, m, local_name, export_name, type);
  if (!e) return -1;
  if (out) *out = e;
  return 0;
}

// The attributes of a `with { key: "value", ... }` clause that loading
// looks at: the "type" value and the first key no loader takes.
struct request_attributes {
  JSContext* ctx;
  // Both atoms are owned here and stay 0 when the clause is absent or has no such key.
  atom type = 0;
  atom unsupported = 0;
  ~request_attributes() {
    release_atom(ctx, type);
    release_atom(ctx, unsupported);
  }
};

// An optional `with` clause after a module specifier. 0, or -1 after raising
// (a key given twice is a syntax error).
int parse_with_clause(parse_state* s, request_attributes* out) {
  if (s->tok.kind != token_with) return 0;
  JSContext* ctx = s->ctx;
  if (next_token(s) < 0 || s->expect('{') < 0) return -1;
  // Keys seen so far, to refuse a repeated one.
  constexpr int max_keys = 64;
  atom keys[max_keys];
  int key_count = 0;
  // Releases the stored keys on every way out. It reads the count through a pointer, so it sees
  // the final value and never touches the unset rest of the array.
  struct keys_guard {
    JSContext* ctx;
    atom* keys;
    int* count;
    ~keys_guard() {
      for (int i = 0; i < *count; i++) release_atom(ctx, keys[i]);
    }
  } guard{ctx, keys, &key_count};
  while (s->tok.kind != '}') {
    atom key;
    if (token_is_name(s->tok.kind)) {
      key = retain_atom(ctx, s->tok.ident.name);
    } else if (s->tok.kind == token_string) {
      key = value_to_atom(ctx, s->tok.string.value);
      if (!key) return -1;
    } else {
      return s->raise_syntax_error("attribute name expected");
    }
    for (int i = 0; i < key_count; i++) {
      // Keys compare as atoms, so an identifier and a string with the same spelling count as the
      // same key.
      if (keys[i] == key) {
        char buffer[64];
        const int r = s->raise_syntax_error("duplicate import attribute '%s'",
                                            atom_to_cstring(ctx->rt, buffer, sizeof buffer, key));
        // The key is not in `keys` yet, so the guard does not cover it and it is released by hand,
        // after the message has used it.
        release_atom(ctx, key);
        return r;
      }
    }
    // Checked before the store, so the array is never overrun: 64 keys fit and the 65th raises.
    if (key_count == max_keys) {
      release_atom(ctx, key);
      return s->raise_syntax_error("too many import attributes");
    }
    // From here the guard owns the key, and the later returns need no release of their own.
    keys[key_count++] = key;
    if (next_token(s) < 0 || s->expect(':') < 0) return -1;
    if (s->tok.kind != token_string) return s->raise_syntax_error("string expected");
    if (is_type_attribute(ctx, key)) {
      const atom value = value_to_atom(ctx, s->tok.string.value);
      if (!value) return -1;
      release_atom(ctx, out->type);
      out->type = value;
    } else if (!out->unsupported) {
      // An unknown key raises nothing here. The first one is noted and handed on with the module
      // request. It gets its own count because the guard drops the one in `keys`.
      out->unsupported = retain_atom(ctx, key);
    }
    if (next_token(s) < 0) return -1;
    // A comma may be followed directly by `}`, so a trailing comma is accepted, as is an empty
    // clause.
    if (s->tok.kind != ',') break;
    if (next_token(s) < 0) return -1;
  }
  return s->expect('}');
}

// A module specifier (the current token, a string) with its optional `with`
// clause: the requested module's index, or -1.
int parse_module_specifier(parse_state* s) {
  if (s->tok.kind != token_string) return s->raise_syntax_error("string expected");
  held_name name{s->ctx};
  // The atom is made before next_token replaces the string token it comes from.
  name.set(value_to_atom(s->ctx, s->tok.string.value));
  if (!name.a || next_token(s) < 0) return -1;
  request_attributes attributes{s->ctx};
  if (parse_with_clause(s, &attributes) < 0) return -1;
  // The request is added only after the clause has been read, as its attributes are part of it.
  return add_requested_module(s->ctx, s->cur_func->module, name.a, attributes.type, attributes.unsupported);
}

// `from` string, and its `with` clause: the requested module's index, or -1.
int parse_from_clause(parse_state* s) {
  if (!is_word(s, atom_from)) return s->raise_syntax_error("from clause expected");
  if (next_token(s) < 0) return -1;
  return parse_module_specifier(s);
}

// Records an import in two linked places: a closure variable for the local name and an import
// entry pointing at it by `var_index`. The requested module is not known yet, since `from` comes
// later in the source; parse_import fills it in.
int add_import_binding(parse_state* s, atom local_name, atom import_name, bool is_namespace) {
  function_def* fd = s->cur_func;
  JSModuleDef* m = fd->module;
  // Module code is strict, and strict code may not bind these two names.
  if (local_name == atom_eval || local_name == atom_arguments) return s->raise_syntax_error("invalid import binding");
  // While the module is being parsed, this list holds the imports bound so far, so `import { a, b
  // as a }` is caught here. Clashes with the module's own declarations are found later, in
  // bind_module_variables.
  for (int i = 0; i < fd->closure_var_count; i++) {
    if (fd->closure_var[i].name == local_name) return s->raise_syntax_error("duplicate import binding");
  }
  // `import_count` is the position the entry added just below will take, so no other entry may be
  // added in between. The two `true` arguments make the binding const and lexical, as the matching
  // call in bind_module_variables shows.
  const int var_index = add_closure_var(s->ctx, fd, is_namespace, false, m->import_count, local_name, true, true,
                                        var_normal);
  if (var_index < 0) return -1;
  return add_import_entry(s->ctx, m, var_index, import_name) < 0 ? -1 : 0;
}

int parse_import(parse_state* s) {
  JSContext* ctx = s->ctx;
  JSModuleDef* m = s->cur_func->module;
  if (next_token(s) < 0) return -1;
  // Entries from this position on belong to this declaration. With two imports already present,
  // `import d, { a } from "m"` fills entries 2 and 3, and the loop at the end gives both the index
  // of "m".
  const int first_import = m->import_count;
  // `import "m"` only requests the module and binds nothing.
  if (s->tok.kind == token_string) {
    if (parse_module_specifier(s) < 0) return -1;
    return s->expect_semicolon();
  }
  held_name local{ctx};
  bool need_clause = true;
  if (s->tok.kind == token_identifier) {
    // `import name from` imports "default".
    local.set(read_binding_name(s));
    if (!local.a || next_token(s) < 0 || add_import_binding(s, local.a, atom_default, false) < 0) return -1;
    if (s->tok.kind == ',') {
      if (next_token(s) < 0) return -1;
    } else {
      // Without a comma after the default name, `from` must come next.
      need_clause = false;
    }
  }
  if (need_clause) {
    if (s->tok.kind == '*') {
      if (next_token(s) < 0) return -1;
      if (!is_word(s, atom_as)) return s->raise_syntax_error("expecting 'as'");
      if (next_token(s) < 0) return -1;
      local.set(read_binding_name(s));
      // A namespace import is recorded under the name "*", which bind_module_variables carries
      // over when the binding is exported again.
      if (!local.a || next_token(s) < 0 || add_import_binding(s, local.a, atom_star, true) < 0) return -1;
    } else if (s->tok.kind == '{') {
      if (next_token(s) < 0) return -1;
      while (s->tok.kind != '}') {
        held_name imported{ctx};
        // Noted before the token is consumed. A keyword or string cannot be a local name, so `{
        // default as d }` is accepted and `{ default }` alone is refused below.
        const bool was_identifier = s->tok.kind == token_identifier && !s->tok.ident.is_reserved;
        imported.set(read_module_export_name(s));
        if (!imported.a || next_token(s) < 0) return -1;
        if (is_word(s, atom_as)) {
          if (next_token(s) < 0) return -1;
          local.set(read_binding_name(s));
          if (!local.a || next_token(s) < 0) return -1;
        } else {
          if (!was_identifier) return s->raise_syntax_error("identifier expected");
          // A second count, because `local` and `imported` each release their own.
          local.set(retain_atom(ctx, imported.a));
        }
        if (add_import_binding(s, local.a, imported.a, false) < 0) return -1;
        if (s->tok.kind != ',') break;
        if (next_token(s) < 0) return -1;
      }
      if (s->expect('}') < 0) return -1;
    } else {
      return s->raise_syntax_error("identifier expected");
    }
  }
  const int index = parse_from_clause(s);
  if (index < 0) return -1;
  for (int i = first_import; i < m->import_count; i++) m->imports[i].request_index = index;
  return s->expect_semicolon();
}

// Exports every module-level declaration added since `first` under its own
// name (or "default" for `default_export`).
int export_new_declarations(parse_state* s, int first, bool default_export) {
  // Works by position: whatever the parser appended to `global_vars` since `first` is taken as
  // declared by this export. If `first` was 3, `export let a, b` exports entries 3 and 4. Call it
  // right after the declaration is parsed, before anything else adds variables.
  function_def* fd = s->cur_func;
  for (int i = first; i < fd->global_var_count; i++) {
    const atom name = fd->global_vars[i].name;
    if (export_name_entry(s, name, default_export ? atom(atom_default) : name, export_local, nullptr) < 0) return -1;
  }
  return 0;
}

bool async_function_follows(parse_state* s) {
  if (!is_word(s, atom_async)) return false;
  // Peeks from a copy of the position, so the parser does not move. The last argument makes a line
  // break show up as a token of its own, so `async` and `function` on separate lines do not match.
  const uint8_t* p = s->pos;
  return peek_next_token(s, &p, true) == token_function;
}

int parse_export(parse_state* s) {
  JSContext* ctx = s->ctx;
  function_def* fd = s->cur_func;
  JSModuleDef* m = fd->module;
  if (next_token(s) < 0) return -1;
  // Taken before any declaration is parsed; export_new_declarations starts from it.
  const int first = fd->global_var_count;
  switch (s->tok.kind) {
    case token_class:
      if (parse_class(s, false, 1) < 0) return -1;
      return export_new_declarations(s, first, false);
    case token_function:
      if (parse_function_definition(s, func_statement, func_normal, 0, s->tok.start, s->tok.line, 1, nullptr) < 0) {
        return -1;
      }
      return export_new_declarations(s, first, false);
    case token_var:
    case token_let:
    case token_const: {
      const int tok = s->tok.kind;
      if (next_token(s) < 0 || parse_var_declarations(s, parse_in_allowed, tok, true) < 0) return -1;
      if (export_new_declarations(s, first, false) < 0) return -1;
      return s->expect_semicolon();
    }
    case token_default: {
      if (next_token(s) < 0) return -1;
      if (s->tok.kind == token_class) {
        if (parse_class(s, false, 2) < 0) return -1;
        return export_new_declarations(s, first, true);
      }
      if (s->tok.kind == token_function || async_function_follows(s)) {
        const int kind = s->tok.kind == token_function ? func_normal : func_async;
        if (parse_function_definition(s, func_statement, kind, 0, s->tok.start, s->tok.line, 2, nullptr) < 0) {
          return -1;
        }
        return export_new_declarations(s, first, true);
      }
      if (parse_assignment(s, parse_in_allowed) < 0) return -1;
      // An expression has no variable to export, so its value goes into a lexical variable under
      // an internal name, exported as "default". The value must be on the stack before the scoped
      // init stores it.
      set_last_function_name(s, atom_default);
      if (define_variable(s, fd, atom_default_export, decl_let) < 0) return -1;
      emit_scoped(s, op_scoped_init, atom_default_export, 0);
      if (export_name_entry(s, atom_default_export, atom_default, export_local, nullptr) < 0) return -1;
      return s->expect_semicolon();
    }
    case '{': {
      if (next_token(s) < 0) return -1;
      const int first_export = m->export_count;
      // Local names must be identifiers unless a from clause follows: the
      // first name that is not is remembered until the end.
      const char* not_identifier = nullptr;
      while (s->tok.kind != '}') {
        held_name local{ctx};
        held_name exported{ctx};
        // Tested before the name is read, while the token is still there. `export { default } from
        // "m"` is valid, but `export { default }` is not, and which one this is shows only after
        // the closing brace.
        if (!not_identifier && !(s->tok.kind == token_identifier && !s->tok.ident.is_reserved)) {
          not_identifier = "identifier expected";
        }
        local.set(read_module_export_name(s));
        if (!local.a || next_token(s) < 0) return -1;
        if (is_word(s, atom_as)) {
          if (next_token(s) < 0) return -1;
          exported.set(read_module_export_name(s));
          if (!exported.a || next_token(s) < 0) return -1;
        } else {
          exported.set(retain_atom(ctx, local.a));
        }
        // Entered as local for now; if `from` follows, the loop below turns the entries of this
        // clause into indirect ones.
        if (export_name_entry(s, local.a, exported.a, export_local, nullptr) < 0) return -1;
        if (s->tok.kind != ',') break;
        if (next_token(s) < 0) return -1;
      }
      if (s->expect('}') < 0) return -1;
      if (is_word(s, atom_from)) {
        const int index = parse_from_clause(s);
        if (index < 0) return -1;
        for (int i = first_export; i < m->export_count; i++) {
          // From here `local_name` is a name exported by the requested module, not a variable of
          // this one.
          m->exports[i].type = export_indirect;
          m->exports[i].index = index;
        }
      } else if (not_identifier) {
        return s->raise_syntax_error("%s", not_identifier);
      }
      return s->expect_semicolon();
    }
    case '*': {
      if (next_token(s) < 0) return -1;
      if (is_word(s, atom_as)) {
        if (next_token(s) < 0) return -1;
        held_name exported{ctx};
        exported.set(read_module_export_name(s));
        if (!exported.a || next_token(s) < 0) return -1;
        const int index = parse_from_clause(s);
        if (index < 0) return -1;
        module_export_entry* e = nullptr;
        // The request index is already known here, so the single entry is made indirect at once
        // and completed through `e`.
        if (export_name_entry(s, atom_star, exported.a, export_indirect, &e) < 0) return -1;
        e->index = index;
      } else {
        const int index = parse_from_clause(s);
        if (index < 0 || add_star_export(ctx, m, index) < 0) return -1;
      }
      return s->expect_semicolon();
    }
    default:
      if (async_function_follows(s)) {
        // Start and line are those of `async`, saved before next_token moves on to `function`.
        const uint8_t* start = s->tok.start;
        const int line = s->tok.line;
        if (next_token(s) < 0) return -1;
        if (parse_function_definition(s, func_statement, func_async, 0, start, line, 1, nullptr) < 0) return -1;
        return export_new_declarations(s, first, false);
      }
      return s->raise_syntax_error("invalid export syntax");
  }
}

}  // namespace

int parse_module_item(parse_state* s) {
  if (s->tok.kind == token_export) return parse_export(s);
  if (s->tok.kind == token_import) {
    const uint8_t* p = s->pos;
    const int next = peek_next_token(s, &p, false);
    // `import(...)` and `import.meta` are expressions and go on to parse_statement.
    if (next != '(' && next != '.') return parse_import(s);
  }
  // 7 sets all three statement flags (1, 2 and 4), so functions, labelled functions and lexical
  // declarations are all allowed at module level.
  return parse_statement(s, 7);
}

// Needs the whole module parsed first, with all declarations, imports and exports collected. Only
// then can an export that stands before its declaration, as in `export { a }; let a;`, find its
// variable.
int bind_module_variables(parse_state* s, function_def* fd) {
  JSContext* ctx = s->ctx;
  JSModuleDef* m = fd->module;
  // Variables below this index are imports; those added by the loop below come after them. Both
  // later range tests depend on taking the count before that loop.
  const int import_vars = fd->closure_var_count;
  // One closure variable per module-level name, shared by its declarations.
  for (int i = 0; i < fd->global_var_count; i++) {
    hoisted_def* hf = &fd->global_vars[i];
    int index = -1;
    for (int k = 0; k < fd->closure_var_count; k++) {
      if (fd->closure_var[k].name == hf->name) {
        index = k;
        break;
      }
    }
    // The name is already bound by an import, as in `import { a } from "m"; let a;`. A match at or
    // above `import_vars` is an earlier declaration of this module, such as a repeated `var`, and
    // its variable is reused.
    if (index >= 0 && index < import_vars) {
      char buffer[64];
      return s->raise_syntax_error("invalid redefinition of global identifier in module code: '%s'",
                                   atom_to_cstring(ctx->rt, buffer, sizeof buffer, hf->name));
    }
    if (index < 0) {
      index = add_closure_var(ctx, fd, true, false, i, hf->name, hf->is_const, hf->is_lexical, var_normal);
      if (index < 0) return -1;
    }
    hf->closure_index = index;
  }
  for (int i = 0; i < m->export_count; i++) {
    module_export_entry& e = m->exports[i];
    if (e.type != export_local) continue;
    for (int k = 0; k < fd->closure_var_count; k++) {
      if (fd->closure_var[k].name == e.local_name) {
        e.index = k;
        break;
      }
    }
    // Still negative means that no closure variable has the local name.
    if (e.index < 0) {
      char buffer[64];
      return s->raise_syntax_error("exported variable '%s' does not exist",
                                   atom_to_cstring(ctx->rt, buffer, sizeof buffer, e.local_name));
    }
    // An imported binding exported again is the exporting module's own
    // export: resolved through it, it stays valid inside import cycles.
    // So is an exported namespace import: a "*" export of its module.
    if (e.index < import_vars) {
      for (int k = 0; k < m->import_count; k++) {
        const module_import_entry& im = m->imports[k];
        if (im.var_index != e.index) continue;
        // For `import { x as y } from "m"; export { y as z }`, the entry for z becomes indirect,
        // with local name x and the request index of "m". The exported name stays z.
        e.type = export_indirect;
        e.index = im.request_index;
        // The import entry keeps its own count, so the export entry needs another before it gives
        // up its old name.
        const atom imported = retain_atom(ctx, im.import_name);
        release_atom(ctx, e.local_name);
        e.local_name = imported;
        break;
      }
    }
  }
  return 0;
}

}  // namespace vjs
