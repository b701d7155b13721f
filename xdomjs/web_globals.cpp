/*
 * Installs web globals in a script realm: queueMicrotask, atob and btoa, performance, TextEncoder,
 * TextDecoder and DOMParser as native code, then URLSearchParams, structuredClone and the message
 * box functions from an embedded script. define_web_globals does the set-up in an order that
 * matters, because the script creates an encoder and a decoder as soon as it runs. Strings arrive
 * as UTF-16 and pass through the byte helpers here for base64 and UTF-8. Native callbacks report
 * errors by throwing C++ exceptions, some by way of throw_named_error, which gives the script
 * error a web name. The class ids and the clock's origin are shared by all realms.
 */
#include "xdomjs/web_globals.h"

#include <chrono>
#include <cstring>
#include <iterator>

#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/istream.h"
#include "html/dom/names.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/utf8.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/native_module.h"
#include "xdomjs/js_bytes.h"

namespace vjs {

namespace {

// ---- queueMicrotask ----

script_value run_microtask(JSContext* ctx, int, script_value* argv) {
  // The job's single argument is the callback itself. It is called with `this` undefined and no
  // arguments, and its result or exception goes back to whatever runs the job.
  return call_function(ctx, argv[0], value_undefined, 0, nullptr);
}

script_value queue_microtask(xcontext& c, script_value, int argc, script_value* argv) {
  const script_value fn = arg(argc, argv, 0);
  // Checked now and not in the job, so that the TypeError reaches the caller of queueMicrotask.
  if (!is_callable(c.ctx, fn)) throw om::type_error("Failed to execute 'queueMicrotask': the callback is not a function");
  if (enqueue_job(c.ctx, run_microtask, 1, &fn) < 0) throw exec_exception();
  // Asked for after the job is queued, so that the requested run finds it.
  c.request_job_run();
  return value_undefined;
}

// ---- atob and btoa ----

constexpr char base64_letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The index of a letter in base64_letters: "b" is 27. "=" gives -1 like any foreign character,
// which is how padding in a wrong place gets refused.
int base64_value(char16_t ch) {
  if (ch >= 'A' && ch <= 'Z') return ch - 'A';
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
  if (ch >= '0' && ch <= '9') return ch - '0' + 52;
  if (ch == '+') return 62;
  if (ch == '/') return 63;
  return -1;
}

// Collects three bytes into 24 bits and writes them as four letters of six bits each: "Man" is
// 0x4D616E and becomes "TWFu". Empty text gives an empty string.
script_value btoa(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::ustring text = js_to_wstring(c.ctx, arg(argc, argv, 0));
  std::string out;
  // The length rounded up to whole groups of three, four letters each: 4 characters need (4 + 2) /
  // 3 * 4 = 8.
  out.reserve(size_t(text.length() + 2) / 3 * 4);
  uint32_t group = 0;
  int count = 0;
  for (char16_t ch : text.chars()) {
    // Each UTF-16 unit stands for one byte, so a larger one has no place in the group. The call
    // throws, and the text collected so far is dropped.
    if (ch > 0xFF)
      throw_named_error(c, "InvalidCharacterError",
                  "Failed to execute 'btoa': The string to be encoded contains characters outside of the Latin1 range.");
    group = group << 8 | ch;
    if (++count == 3) {
      for (int shift = 18; shift >= 0; shift -= 6) out.push_back(base64_letters[(group >> shift) & 63]);
      group = 0;
      count = 0;
    }
  }
  if (count) {
    // Moves the one or two bytes left over to the top of the 24 bits, where the shifts expect
    // them. For "M" the group becomes 0x4D0000; two letters and two "=" follow, which gives
    // "TQ==".
    group <<= 8 * (3 - count);
    for (int i = 0; i <= count; ++i) out.push_back(base64_letters[(group >> (18 - 6 * i)) & 63]);
    for (int i = count; i < 3; ++i) out.push_back('=');
  }
  return checked(string_to_js(c.ctx, tool::chars(out.data(), int32_t(out.size()))));
}

script_value atob(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::ustring text = js_to_wstring(c.ctx, arg(argc, argv, 0));
  std::string bytes;
  if (!decode_forgiving_base64(text.chars(), bytes))
    throw_named_error(c, "InvalidCharacterError",
                "Failed to execute 'atob': The string to be decoded is not correctly encoded.");
  tool::ustring out;
  // Each byte becomes one character from 0 to 255, the reverse of btoa. Bytes that hold UTF-8 are
  // not decoded here and need a TextDecoder.
  for (unsigned char b : bytes) out.append(char16_t(b));
  return checked(wstring_to_js(c.ctx, out.chars()));
}

// ---- performance ----

using steady = std::chrono::steady_clock;

// The realms' common time origin: the first time any asked.
steady::time_point time_origin() {
  // Set once, by the first call in the process; the language makes this safe between threads.
  // Later realms share the same origin.
  static const steady::time_point origin = steady::now();
  return origin;
}

double time_origin_epoch_ms() {
  // The steady clock has no calendar date, so the origin's date is today's wall clock less the
  // time passed since. It is worked out once and kept; otherwise each later change of the system
  // clock would move `timeOrigin`.
  static const double epoch = [] {
    const auto since_origin = steady::now() - time_origin();
    const auto wall = std::chrono::system_clock::now() - since_origin;
    return std::chrono::duration<double, std::milli>(wall.time_since_epoch()).count();
  }();
  return epoch;
}

script_value performance_now(xcontext&, script_value, int, script_value*) { return double_to_js(performance_now_ms()); }

script_value performance_time_origin(xcontext&, script_value) { return double_to_js(time_origin_epoch_ms()); }

const function_list_entry performance_members[] = {
    list_entry_function("now", native_entry<performance_now>, 0),
    list_entry_getset("timeOrigin", getter_entry<performance_time_origin>, nullptr, property_enumerable | property_configurable),
};

// ---- TextEncoder and TextDecoder ----

uint32_t encoder_class = 0;
uint32_t decoder_class = 0;

// Scalar values as UTF-8: a lone surrogate becomes U+FFFD.
std::string to_utf8_replacing(tool::wchars text) {
  std::string out;
  // A lower limit, since each unit gives at least one byte on average, even in a pair; the string
  // grows for the rest.
  out.reserve(size_t(text.size()));
  for (int32_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // The bound is tested before the next unit is read, so a high surrogate at the very end falls
    // through to the replacement below. A valid pair is joined: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = U+1F600.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      // The lead byte holds the upper bits and each following byte six more: U+00E9 becomes C3 A9.
      out.push_back(char(0xC0 | cp >> 6));
      out.push_back(char(0x80 | (cp & 63)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | cp >> 12));
      out.push_back(char(0x80 | ((cp >> 6) & 63)));
      out.push_back(char(0x80 | (cp & 63)));
    } else {
      out.push_back(char(0xF0 | cp >> 18));
      out.push_back(char(0x80 | ((cp >> 12) & 63)));
      out.push_back(char(0x80 | ((cp >> 6) & 63)));
      out.push_back(char(0x80 | (cp & 63)));
    }
  }
  return out;
}

// An encoder has no state, so its slot is null. Passing `new_target` on lets a script subclass get
// its own prototype.
script_value encoder_construct(JSContext* ctx, script_value new_target, int, script_value*) {
  return create_host_object(ctx, encoder_class, nullptr, new_target);
}

script_value encoder_encode(xcontext& c, script_value, int argc, script_value* argv) {
  const script_value v = arg(argc, argv, 0);
  // A missing argument encodes as nothing; the usual conversion would give the nine letters of
  // "undefined".
  const tool::ustring text = value_is_undefined(v) ? tool::ustring() : js_to_wstring(c.ctx, v);
  const std::string bytes = to_utf8_replacing(text.chars());
  return checked(c.make_uint8_array(tool::bytes(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()))));
}

script_value encoding_name(xcontext& c, script_value) { return checked(string_to_js(c.ctx, tool::chars("utf-8"))); }

const function_list_entry encoder_members[] = {
    list_entry_string("[Symbol.toStringTag]", "TextEncoder", property_configurable),
    list_entry_getset("encoding", getter_entry<encoding_name>, nullptr, property_enumerable | property_configurable),
    list_entry_function("encode", native_entry<encoder_encode>, 0),
};

// A decoder's options, kept in its object's slot as bits.
constexpr uintptr_t decoder_fatal = 2, decoder_ignore_bom = 4, decoder_made = 1;

// The slot holds the option bits themselves and not an address, so it must never be dereferenced
// or freed. decoder_made is set in every decoder, even one without options, so zero means that the
// object is no decoder.
uintptr_t decoder_bits(script_value self) {
  return reinterpret_cast<uintptr_t>(decoder_class ? get_opaque(self, decoder_class) : nullptr);
}

bool is_utf8_label(tool::string label) {
  // Labels compare without surrounding white space, in any case.
  tool::string trimmed;
  for (char ch : label.chars())
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\f') trimmed += char(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  // All of these name UTF-8, the one encoding decoder_decode can read. Any other label, such as
  // "latin1", makes the constructor throw a RangeError.
  return trimmed == tool::string("utf-8") || trimmed == tool::string("utf8") || trimmed == tool::string("unicode-1-1-utf-8") ||
         trimmed == tool::string("unicode11utf8") || trimmed == tool::string("unicode20utf8") ||
         trimmed == tool::string("x-unicode20utf8");
}

script_value decoder_construct(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  xcontext c(ctx);
  // The engine calls this constructor directly, without the native_entry wrapper the methods have.
  // The body throws C++ exceptions, so it has to run inside guarded_call.
  return guarded_call(ctx, [&] {
    const script_value label = arg(argc, argv, 0);
    if (!value_is_undefined(label)) {
      const tool::string text = js_to_string(ctx, label);
      if (!is_utf8_label(text)) {
        const std::string message = std::string("Failed to construct 'TextDecoder': The encoding label provided ('") +
                                    text.c_str() + "') is invalid or not supported.";
        throw om::range_error(message.c_str());
      }
    }
    uintptr_t bits = decoder_made;
    const script_value options = arg(argc, argv, 1);
    if (value_is_object(options)) {
      // Reading an option can run a script's getter, which may throw; `checked` passes that on,
      // and the adopted handle releases the value. Options that are no object are ignored.
      if (c.value_to_bool(hvalue::adopt(checked(c.get_property_named(options, "fatal"))).get())) bits |= decoder_fatal;
      if (c.value_to_bool(hvalue::adopt(checked(c.get_property_named(options, "ignoreBOM"))).get()))
        bits |= decoder_ignore_bom;
    }
    // With both options on, the stored value is 1 | 2 | 4 = 7. The class is registered without a
    // finalizer, because there is nothing to free.
    return create_host_object(ctx, decoder_class, reinterpret_cast<void*>(bits), new_target);
  });
}

// Each call stands alone: nothing is kept from one call to the next, so a chunk has to hold whole
// characters.
script_value decoder_decode(xcontext& c, script_value self, int argc, script_value* argv) {
  const uintptr_t bits = decoder_bits(self);
  // Catches a `decode` taken from its prototype and called on some other object.
  if (!bits) throw om::type_error("Illegal invocation");
  const script_value input = arg(argc, argv, 0);
  if (!value_is_undefined(input) && !is_bytes_value(input))
    throw om::type_error("Failed to execute 'decode' on 'TextDecoder': The provided value is not of type '(ArrayBuffer or ArrayBufferView)'.");
  tool::bytes data = js_bytes_view(c.ctx, input);
  // Removes one mark at most. With ignoreBOM set it is left in the data, and decode_utf8_replacing
  // turns it into a U+FEFF character.
  if (!(bits & decoder_ignore_bom) && data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
    data = data.substr(3);
  tool::ustring text;
  if (!decode_utf8_replacing(data, (bits & decoder_fatal) != 0, text))
    throw om::type_error("Failed to execute 'decode' on 'TextDecoder': The encoded data was not valid.");
  return checked(wstring_to_js(c.ctx, text.chars()));
}

// Unlike `decode`, the flag getters do not throw for a foreign object; its bits are zero and the
// answer is false.
template <uintptr_t Bit>
script_value decoder_flag(xcontext&, script_value self) {
  return value_from_bool((decoder_bits(self) & Bit) != 0);
}

const function_list_entry decoder_members[] = {
    list_entry_string("[Symbol.toStringTag]", "TextDecoder", property_configurable),
    list_entry_getset("encoding", getter_entry<encoding_name>, nullptr, property_enumerable | property_configurable),
    list_entry_getset("fatal", getter_entry<decoder_flag<decoder_fatal>>, nullptr, property_enumerable | property_configurable),
    list_entry_getset("ignoreBOM", getter_entry<decoder_flag<decoder_ignore_bom>>, nullptr,
                      property_enumerable | property_configurable),
    list_entry_function("decode", native_entry<decoder_decode>, 0),
};

// ---- DOMParser ----

uint32_t parser_class = 0;

script_value parser_construct(JSContext* ctx, script_value new_target, int, script_value*) {
  return create_host_object(ctx, parser_class, nullptr, new_target);
}

// A new document of the markup, shown in no view: its scripts do not run
// and what it loads waits until it is adopted.
script_value parse_from_string(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::string markup = js_to_string(c.ctx, arg(argc, argv, 0));
  const tool::string type = js_to_string(c.ctx, arg(argc, argv, 1));
  // Compared exactly, so "TEXT/HTML" or a type with a charset behind it is refused as well, before
  // any document is made.
  if (type != tool::string("text/html"))
    throw om::type_error("Failed to execute 'parseFromString' on 'DOMParser': only 'text/html' is supported");
  html::document* own = c.get_document();
  // The new document takes the address of the page that asks, so that relative links in the markup
  // resolve as they do there. Without a current document the address is empty.
  const tool::ustring url = own ? own->url() : tool::ustring();
  tool::handle<html::document> d = html::document::create(url.chars());
  c.adopt_detached_node(d.ptr());
  // The stream is given a view of `markup`'s bytes, so that string has to live until the parsing
  // is done.
  html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.c_str()), markup.length()),
                   tool::to_utf8(url.chars()));
  html::parse_result parsed;
  html::parse_html_into(parsed, in, d.ptr(), nullptr, nullptr, nullptr, nullptr);
  // Markup without its own head and body gets them, as browsers' parsers
  // make them: head-only elements into the head, the rest into the body.
  html::element* head = d->head_element();
  html::element* body = d->body_element();
  if (head && body) {
    static const char* const head_only[] = {"title", "meta", "link", "style", "base"};
    // Collected first and moved afterwards, because moving a node changes the very list of
    // children being walked.
    tool::array<tool::handle<html::node>> loose;
    for (const auto& n : d->children)
      if (n.ptr() != head && n.ptr() != body) loose.push(n);
    // Goes in source order, which keeps the nodes' order within the head and within the body. A
    // loose title lands in the head; a loose paragraph or a piece of text lands in the body. The
    // handles in `loose` keep each node alive between its removal and its new place.
    for (const auto& n : loose) {
      bool to_head = false;
      if (n->is_element())
        for (const char* tag : head_only)
          to_head = to_head || static_cast<html::element*>(n.ptr())->tag_id() == html::tag_id(tag, int32_t(std::strlen(tag)));
      (void)n->remove(false, nullptr);
      (to_head ? head : body)->append_child(n.ptr(), nullptr);
    }
  }
  return checked(document_to_js(c.ctx, d.ptr()));
}

const function_list_entry parser_members[] = {
    list_entry_string("[Symbol.toStringTag]", "DOMParser", property_configurable),
    list_entry_function("parseFromString", native_entry<parse_from_string>, 2),
};

const function_list_entry web_functions[] = {
    list_entry_function("queueMicrotask", native_entry<queue_microtask>, 1),
    list_entry_function("atob", native_entry<atob>, 1),
    list_entry_function("btoa", native_entry<btoa>, 1),
};


// What is written in script: URLSearchParams (also URL's searchParams),
// structuredClone, and alert, confirm and prompt over the message box.
constexpr char script_classes[] = R"js((() => {
"use strict";
const encoder = new TextEncoder(), decoder = new TextDecoder();
const decode = text => {
  text = text.replace(/\+/g, " ");
  if (!text.includes("%")) return text;
  const bytes = [];
  for (let i = 0; i < text.length;) {
    if (text[i] === "%" && /^[0-9A-Fa-f]{2}$/.test(text.substr(i + 1, 2))) {
      bytes.push(parseInt(text.substr(i + 1, 2), 16));
      i += 3;
      continue;
    }
    const size = text.codePointAt(i) > 0xFFFF ? 2 : 1;
    for (const b of encoder.encode(text.substr(i, size))) bytes.push(b);
    i += size;
  }
  return decoder.decode(new Uint8Array(bytes));
};
const encode = text => {
  let out = "";
  for (const b of encoder.encode(text)) {
    if ((b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || b === 0x2A || b === 0x2D ||
        b === 0x2E || b === 0x5F) out += String.fromCharCode(b);
    else if (b === 0x20) out += "+";
    else out += "%" + (b < 16 ? "0" : "") + b.toString(16).toUpperCase();
  }
  return out;
};
const lists = new WeakMap(), owners = new WeakMap(), params_of = new WeakMap();
const list_of = p => {
  const l = lists.get(p);
  if (!l) throw new TypeError("Illegal invocation");
  return l;
};
const parse_into = (list, text) => {
  list.length = 0;
  if (text[0] === "?") text = text.slice(1);
  for (const part of text.split("&")) {
    if (!part) continue;
    const at = part.indexOf("=");
    list.push(at < 0 ? [decode(part), ""] : [decode(part.slice(0, at)), decode(part.slice(at + 1))]);
  }
};
const changed = p => {
  const url = owners.get(p);
  if (url) url.search = p.toString();
};
class URLSearchParams {
  constructor(init = "") {
    const list = [];
    lists.set(this, list);
    if (init instanceof URLSearchParams) {
      for (const [n, v] of list_of(init)) list.push([n, v]);
    } else if (typeof init === "object" && init !== null || typeof init === "function") {
      if (typeof init[Symbol.iterator] === "function") {
        for (const pair of init) {
          const items = [...pair];
          if (items.length !== 2)
            throw new TypeError("Failed to construct 'URLSearchParams': Sequence initializer must only contain pair elements");
          list.push([String(items[0]), String(items[1])]);
        }
      } else {
        for (const key of Object.keys(init)) list.push([key, String(init[key])]);
      }
    } else {
      parse_into(list, String(init));
    }
  }
  get size() { return list_of(this).length; }
  append(name, value) {
    list_of(this).push([String(name), String(value)]);
    changed(this);
  }
  delete(name, value) {
    const list = list_of(this);
    name = String(name);
    const kept = list.filter(([n, v]) => n !== name || (value !== undefined && v !== String(value)));
    list.length = 0;
    list.push(...kept);
    changed(this);
  }
  get(name) {
    name = String(name);
    const found = list_of(this).find(([n]) => n === name);
    return found ? found[1] : null;
  }
  getAll(name) {
    name = String(name);
    return list_of(this).filter(([n]) => n === name).map(([, v]) => v);
  }
  has(name, value) {
    name = String(name);
    return list_of(this).some(([n, v]) => n === name && (value === undefined || v === String(value)));
  }
  set(name, value) {
    const list = list_of(this);
    name = String(name);
    value = String(value);
    const first = list.findIndex(([n]) => n === name);
    if (first < 0) {
      list.push([name, value]);
    } else {
      list[first][1] = value;
      const kept = list.filter(([n], i) => n !== name || i === first);
      list.length = 0;
      list.push(...kept);
    }
    changed(this);
  }
  sort() {
    list_of(this).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    changed(this);
  }
  forEach(callback, self) {
    const list = list_of(this);
    for (let i = 0; i < list.length; ++i) callback.call(self, list[i][1], list[i][0], this);
  }
  *entries() {
    const list = list_of(this);
    for (let i = 0; i < list.length; ++i) yield [list[i][0], list[i][1]];
  }
  *keys() { for (const [n] of this.entries()) yield n; }
  *values() { for (const [, v] of this.entries()) yield v; }
  [Symbol.iterator]() { return this.entries(); }
  toString() { return list_of(this).map(([n, v]) => encode(n) + "=" + encode(v)).join("&"); }
  get [Symbol.toStringTag]() { return "URLSearchParams"; }
}
Object.defineProperty(URL.prototype, "searchParams", {
  configurable: true,
  enumerable: true,
  get() {
    let p = params_of.get(this);
    if (!p) {
      p = new URLSearchParams(this.search);
      params_of.set(this, p);
      owners.set(p, this);
    } else if ("?" + p.toString() !== this.search && p.toString() !== this.search) {
      parse_into(list_of(p), this.search);
    }
    return p;
  },
});
// The structured clone of browsers: cycles and shared parts kept; what no
// browser clones (functions, symbols, host objects) throws DataCloneError.
const clone_error = what => {
  const e = new Error(`Failed to execute 'structuredClone': ${what} could not be cloned.`);
  e.name = "DataCloneError";
  return e;
};
const structuredClone = (value) => {
  const seen = new Map();
  const copy = v => {
    if (typeof v === "function" || typeof v === "symbol") throw clone_error(String(v).slice(0, 40));
    if (typeof v !== "object" || v === null) return v;
    if (seen.has(v)) return seen.get(v);
    const tag = Object.prototype.toString.call(v).slice(8, -1);
    let out;
    const keep = o => (seen.set(v, o), o);
    switch (tag) {
      case "Array":
        out = keep(new Array(v.length));
        for (const k of Object.keys(v)) out[k] = copy(v[k]);
        return out;
      case "Date": return keep(new Date(v.getTime()));
      case "RegExp": return keep(new RegExp(v.source, v.flags));
      case "Boolean": case "Number": case "String": case "BigInt": return keep(Object(v.valueOf()));
      case "ArrayBuffer": return keep(v.slice(0));
      case "DataView": return keep(new DataView(copy(v.buffer), v.byteOffset, v.byteLength));
      case "Map":
        out = keep(new Map());
        for (const [k, x] of v) out.set(copy(k), copy(x));
        return out;
      case "Set":
        out = keep(new Set());
        for (const x of v) out.add(copy(x));
        return out;
      case "Error":
        out = keep(new (globalThis[v.name] || Error)(v.message));
        if ("stack" in v) out.stack = String(v.stack);
        return out;
      case "Object":
        out = keep({});
        for (const k of Object.keys(v)) out[k] = copy(v[k]);
        return out;
      default:
        if (ArrayBuffer.isView(v)) return keep(new v.constructor(copy(v.buffer), v.byteOffset, v.length));
        throw clone_error(tag);
    }
  };
  return copy(value);
};
// alert, confirm and prompt: the engine's message box, modal to the window.
const box = (type, content, buttons) => {
  const w = globalThis.Window && Window.this;
  return w ? w.modal({ type, content, buttons }) : undefined;
};
const text = v => (v === undefined ? "" : String(v));
const alert = message => { box("alert", text(message)); };
const confirm = message =>
  box("question", text(message), [<button id="ok" role="default-button">OK</button>,
                                  <button id="cancel" role="cancel-button">Cancel</button>]) === "ok";
const prompt = (message, value = "") => {
  const answer = box("question", [<p>{text(message)}</p>, <form><input name="value" value={text(value)} /></form>],
                     [<button id="ok" role="default-button">OK</button>,
                      <button id="cancel" role="cancel-button">Cancel</button>]);
  return answer && typeof answer === "object" ? text(answer.value) : null;
};
for (const [name, value] of [["URLSearchParams", URLSearchParams], ["structuredClone", structuredClone], ["alert", alert],
                             ["confirm", confirm], ["prompt", prompt]])
  Object.defineProperty(globalThis, name, { value, writable: true, configurable: true });
})())js";

}  // namespace

// Milliseconds since the shared origin, on a clock that never goes back. The cast cuts and does
// not round: 12.3456 ms is 12345.6 microseconds and comes out as 12.345. Two quick calls may
// therefore give the same number.
double performance_now_ms() {
  const double ms = std::chrono::duration<double, std::milli>(steady::now() - time_origin()).count();
  // Microseconds, as browsers coarsen it.
  return double(int64_t(ms * 1000)) / 1000;
}

// Never returns. It raises a TypeError to get an error object with a message and stack, takes that
// back from the context, renames it, raises it again and then unwinds the C++ side with
// exec_exception. Callers such as btoa rely on this and have no return after the call. The object
// keeps its TypeError prototype; scripts tell the error by its `name`.
void throw_named_error(xcontext& c, const char* name, const char* message, int32_t code) {
  (void)raise_type_error(c.ctx, "%s", message);
  const script_value error = take_exception(c.ctx);
  (void)set_property_named(c.ctx, error, "name", checked(string_to_js(c.ctx, tool::chars::from_cstr(name))));
  // Zero means no code, and then the property is not set at all.
  if (code) (void)set_property_named(c.ctx, error, "code", value_from_int32(code));
  (void)raise_value(c.ctx, error);
  throw exec_exception();
}

script_value illegal_constructor(JSContext* ctx, script_value, int, script_value*) {
  return raise_type_error(ctx, "Illegal constructor");
}

// A class that fails to register is left out and its exception dropped, so that the other globals
// still get defined. The returned prototype is a reference of its own and has to be released here.
void register_web_class(JSContext* ctx, const class_spec& spec) {
  const script_value proto = register_host_class(ctx, spec);
  if (value_is_exception(proto)) release_value(ctx, take_exception(ctx));
  else release_value(ctx, proto);
}

// Takes base64 with or without its padding and with white space anywhere: "TQ==", "TQ" and "T Q"
// all give "M". False means malformed text; `out` may then hold old or partial bytes and must not
// be used.
bool decode_forgiving_base64(tool::wchars text, std::string& out) {
  std::string letters;
  for (char16_t ch : text) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r') continue;
    // Has to come before the cast to char, which keeps only the low byte: U+0141 would turn into
    // 0x41 and pass as "A".
    if (ch > 0x7F) return false;
    letters.push_back(char(ch));
  }
  // Padding is taken off only when it fills up a group of four. In "TQ=" it stays, and the letter
  // loop then refuses it.
  if (letters.size() % 4 == 0 && !letters.empty() && letters.back() == '=') {
    letters.pop_back();
    // At least three characters remain here, so reading the last one is valid.
    if (letters.back() == '=') letters.pop_back();
  }
  // One letter over carries six bits, too few for a byte, so no input can have produced this
  // length.
  if (letters.size() % 4 == 1) return false;
  out.clear();
  uint32_t group = 0;
  int bits = 0;
  for (char ch : letters) {
    const int v = base64_value(char16_t(ch));
    if (v < 0) return false;
    // The group is never cleared; used bits move upwards and the mask below cuts them off. For
    // "TW" it holds 19 * 64 + 22 = 1238 with 12 bits waiting; shifted right by 4 this gives 77,
    // the letter "M", and 4 bits wait for the next letter. Bits still waiting at the end are
    // dropped.
    group = group << 6 | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((group >> bits) & 0xFF));
    }
  }
  return true;
}

// Turns UTF-8 into UTF-16. With `fatal` set, malformed data makes it return false and leaves `out`
// as it was; otherwise it always succeeds.
bool decode_utf8_replacing(tool::bytes data, bool fatal, tool::ustring& out) {
  tool::array<char16_t> units;
  // A byte-order mark still there was asked to be kept (ignoreBOM).
  if (data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    // The mark is written here and cut from the data, so its place in the result does not depend
    // on how utf8_decode treats one.
    units.push(char16_t(0xFEFF));
    data = data.substr(3);
  }
  if (!tool::utf8_decode(units, fatal, data.start, data.size()) && fatal) return false;
  out = tool::ustring(units.as_slice());
  return true;
}

// To be run once for each new realm. The three classes have to be registered before the script at
// the end, and one part that fails does not stop the others.
void define_web_globals(JSContext* ctx) {
  (void)time_origin();  // the clock of performance.now() and frame times starts with the first realm
  define_function_list(ctx, ctx->global_object, web_functions, int(std::size(web_functions)));
  const script_value performance = create_plain_object(ctx);
  // Lack of an object costs only `performance`; the pending exception is cleared so that the steps
  // after it start clean.
  if (value_is_exception(performance)) {
    release_value(ctx, take_exception(ctx));
  } else {
    // The members are put on before the object is handed over: defining the global property takes
    // over the reference, which is why nothing is released here.
    define_function_list(ctx, performance, performance_members, int(std::size(performance_members)));
    (void)define_property_value_named(ctx, ctx->global_object, "performance", performance,
                                      property_writable | property_configurable);
  }
  register_web_class(ctx, {&encoder_class, "TextEncoder", nullptr, encoder_members, int(std::size(encoder_members)),
                       encoder_construct, 0, nullptr, 0});
  register_web_class(ctx, {&parser_class, "DOMParser", nullptr, parser_members, int(std::size(parser_members)),
                       parser_construct, 0, nullptr, 0});
  register_web_class(ctx, {&decoder_class, "TextDecoder", nullptr, decoder_members, int(std::size(decoder_members)),
                       decoder_construct, 0, nullptr, 0});
  xcontext c(ctx);
  // The script needs TextEncoder and TextDecoder at its first lines and URL further on, to add
  // `searchParams`. It publishes its globals in its last statement, so an error anywhere before
  // that leaves out all of them, alert and structuredClone included. Such an error is reported and
  // does not reach the caller. The length passed leaves out the literal's closing zero byte.
  try {
    (void)c.eval(value_undefined, tool::chars(script_classes, int32_t(sizeof script_classes - 1)), "web-globals.js");
  } catch (const exec_exception&) {
    (void)c.report_exception();
  }
}

}  // namespace vjs
