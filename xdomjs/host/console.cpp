/*
 * Turns the arguments of script console calls into lines of text and sends them to a view's debug
 * output, or to the process's when no view is found. Most calls run a leading string through
 * format_console_message, which consumes arguments by its "%" specifiers and appends the rest;
 * print only joins. log, warn, info and error go through xcontext::console_write, print and out
 * through emit_line, and assert throws its message instead of writing it. The Console objects made
 * by console_to_js share one reference-counted xconsole, and register_console_class has to run
 * before the first of them.
 */
#include "xdomjs/host/console.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "html/dom/view.h"
#include "html/view/drag_data_object.h"
#include "jsengine/builtins/builtin_json.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/format.h"
#include "tool/utf8.h"
#include "xdomjs/array_items.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"

namespace vjs {

namespace {

// Stays 0 until the class is registered; console_to_js takes 0 as "no class yet" and answers null.
uint32_t console_class = 0;

// The step through uint8_t keeps bytes above 0x7F from being sign-extended where char is signed:
// 0xE9 becomes U+00E9, not U+FFE9.
void append_narrow(tool::ustring& out, const char* text) {
  for (const char* p = text; *p; ++p) out += char16_t(uint8_t(*p));
}

}  // namespace

tool::ustring json_text(xcontext& c, script_value v, int32_t space) {
  hvalue text = hvalue::adopt(json_stringify(c.ctx, v, value_undefined, value_from_int32(space)));
  if (value_is_exception(text.get())) {
    // A value that cannot be written as JSON, such as one that contains itself, must not leave its
    // exception pending, or it would surface in unrelated code after the console call.
    release_value(c.ctx, take_exception(c.ctx));
    return tool::ustring(u"[object]");
  }
  return js_to_wstring(c.ctx, text.get());
}

// Created on first use, with one reference that belongs to the process and goes at exit. Console
// objects count their own references on top, so the native side lasts until the last holder lets
// go.
xconsole* xconsole::instance() {
  static xconsole* const console = [] {
    auto* c = new xconsole();
    c->add_ref();
    std::atexit([] { instance()->release(); });
    return c;
  }();
  return console;
}

tool::ustring xml_escape(tool::wchars text) { return html::escape_text(text); }

// Walks the format once, copying plain text and replacing specifiers with arguments in order, up
// to the end of the range or the first NUL. For example "%s=%d" with "a", 5 and 7 gives "a=5 7":
// the argument left over is appended.
tool::ustring format_console_message(xcontext& c, tool::wchars format, int argc, script_value* argv) {
  int next = 0;
  // Arguments that run out read as undefined, so a format with too many specifiers never reads
  // past `argv`.
  auto take = [&]() { return next < argc ? argv[next++] : value_undefined; };
  tool::ustring out;
  const char16_t* p = format.start;
  const char16_t* end = format.end();
  while (p < end && *p) {
    if (*p != u'%') {
      out += *p++;
      continue;
    }
    if (p + 1 < end && p[1] == u'%') {
      out += u'%';
      p += 2;
      continue;
    }
    // Collect the specifier; it restarts at every "%".
    std::string spec("%");
    ++p;
    for (;;) {
      if (p >= end || *p == 0) {
        // The text ended inside the specifier: written as it stands.
        append_narrow(out, spec.c_str());
        break;
      }
      const char16_t ch = *p++;
      // The width or precision comes from an argument of its own, taken before the value: "%*d"
      // with 5 and 42 becomes "%5d" applied to 42. Values below 1, and those whose conversion
      // throws om::error, count as 1.
      if (ch == u'*') {
        int32_t n = 1;
        try {
          n = js_to_int(c.ctx, take());
        } catch (const om::error&) {
          n = 1;
        }
        spec += std::to_string(n < 1 ? 1 : n);
        continue;
      }
      if ((ch >= u'0' && ch <= u'9') || ch == u'.') {
        spec += char(ch);
        continue;
      }
      // Strings are appended directly, not through a buffer, so their length is not limited; a
      // width or precision collected before the letter has no effect here.
      if (ch == u's' || ch == u'S') {
        const tool::ustring text = js_to_wstring(c.ctx, take());
        out += ch == u'S' ? xml_escape(text.chars()).chars() : text.chars();
        break;
      }
      if (tool::wchars(u"dioxXbucC").index_of(ch) >= 0) {
        const int32_t n = js_to_int_or_none(c.ctx, take());
        // The lowest int32 is the mark for "no number", so a real -2147483648 is written as <NaN>
        // too.
        if (n == int32_t(0x80000000)) {
          out += tool::wchars(u"<NaN>");
          break;
        }
        // The C library knows no "b" and wide "C": binary and characters here.
        char buffer[128];
        if (ch == u'b') {
          std::string bits;
          // Works on the unsigned image, lowest bit first, putting each new digit in front: 5
          // gives "101" and -1 gives 32 ones. Zero never enters the loop and gets its digit below.
          for (uint32_t u = uint32_t(n); u; u >>= 1) bits.insert(bits.begin(), char('0' + (u & 1)));
          if (bits.empty()) bits.push_back('0');
          append_narrow(out, bits.c_str());
        } else if (ch == u'c' || ch == u'C') {
          // Code 0 (a value that is no number, too) writes nothing: a NUL
          // would end the line for every reader of C strings.
          if (char16_t(n) != 0) out += char16_t(n);
        } else {
          spec += char(ch);
          // `spec` now holds "%", digits and dots, and one letter that reads an int, which is what
          // snprintf needs to match the argument. A letter added to the list above must either
          // read an int or get its own branch. Output past 127 characters is cut.
          std::snprintf(buffer, sizeof buffer, spec.c_str(), n);
          append_narrow(out, buffer);
        }
        break;
      }
      if (tool::wchars(u"fgGeE").index_of(ch) >= 0) {
        const double d = js_to_double_or_inf(c.ctx, take());
        // Positive infinity is the mark for "no number", so a real Infinity is written as <NaN> as
        // well; negative infinity goes on to snprintf.
        if (d == HUGE_VAL) {
          out += tool::wchars(u"<NaN>");
          break;
        }
        spec += char(ch);
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, spec.c_str(), d);
        append_narrow(out, buffer);
        break;
      }
      if (ch == u'v' || ch == u'V' || ch == u'O') {
        // "v" gives compact JSON on one line, "V" and "O" the form indented by 2.
        out += json_text(c, take(), ch == u'v' ? 0 : 2).chars();
        break;
      }
      // Any other character: the specifier is written as it stands.
      spec += char(ch);
      // Flags end up here as well, since only digits, "." and "*" are collected: "%-5d" with 7
      // writes "%-", then "5d" as plain text, and the unused 7 follows at the end, giving "%-5d
      // 7".
      append_narrow(out, spec.c_str());
      break;
    }
  }
  // No space is put in front when the format produced nothing, so an empty format with 1 and 2
  // gives "1 2".
  for (; next < argc; ++next) {
    if (out.length()) out += u' ';
    out += js_to_wstring(c.ctx, argv[next]).chars();
  }
  return out;
}

bool xcontext::console_write(int32_t severity, int argc, script_value* argv) {
  tool::ustring text;
  // Only a leading string counts as a format. With any other first argument a "%" in later strings
  // is plain text, and all arguments are joined by spaces.
  if (argc > 0 && value_is_string(argv[0])) {
    const tool::ustring format = js_to_wstring(ctx, argv[0]);
    text = format_console_message(*this, format.chars(), argc - 1, argv + 1);
  } else {
    for (int i = 0; i < argc; ++i) {
      if (i) text += u' ';
      text += js_to_wstring(ctx, argv[i]).chars();
    }
  }
  text += u'\n';
  html::view* v = get_view();
  // The context may have no view, as after it was shut down; the view current at the time of the
  // call then takes the line.
  if (!v) v = html::current_view_scope::current();
  if (v) v->output_debug(3, severity, text.c_str(), text.length());
  else tool::debug_output(3, severity, text.c_str(), text.length());
  return true;
}

namespace {

// A line that bypasses the view's attached handler and the inspector's list:
// print and out. Without a view it takes the route of console_write.
void emit_line(xcontext& c, int32_t subsystem, int32_t severity, const tool::ustring& text) {
  html::view* v = c.get_view();
  if (!v) v = html::current_view_scope::current();
  if (v) v->emit_debug_output(subsystem, severity, text.c_str(), text.length());
  else tool::debug_output(subsystem, severity, text.c_str(), text.length());
}

// log and info write at severity 0, warn at 1, error at 2.
script_value console_write_magic(xcontext& c, script_value, int argc, script_value* argv, int severity) {
  c.console_write(severity, argc, argv);
  return value_undefined;
}

// Never formats: "%d" is printed literally. The comma depends on text already written, not on the
// index, so empty leading arguments leave no comma: "" and "a" print "a".
script_value console_print(xcontext& c, script_value, int argc, script_value* argv) {
  tool::ustring text;
  for (int i = 0; i < argc; ++i) {
    if (text.length()) text += u',';
    text += js_to_wstring(c.ctx, argv[i]).chars();
  }
  text += u'\n';
  emit_line(c, 3, 0, text);
  return value_true;
}

script_value console_out(xcontext& c, script_value, int argc, script_value* argv) {
  // out(subsystem, severity, items): the first two default to 0 when absent or undefined, and the
  // third has to be an array.
  const int32_t subsystem = argc > 0 && !value_is_undefined(argv[0]) ? js_to_int(c.ctx, argv[0]) : 0;
  const int32_t severity = argc > 1 && !value_is_undefined(argv[1]) ? js_to_int(c.ctx, argv[1]) : 0;
  tool::array<hvalue> items = array_to_values(c.ctx, arg(argc, argv, 2));
  tool::ustring text;
  if (items.length() >= 2 && value_is_string(items[0].get())) {
    const tool::ustring format = js_to_wstring(c.ctx, items[0].get());
    // Passes the held items as a plain argument vector. This relies on hvalue having exactly the
    // size and layout of one script_value; a field added to hvalue would break it. `items` has to
    // outlive the call.
    text = format_console_message(c, format.chars(), items.length() - 1,
                                  reinterpret_cast<script_value*>(items.begin() + 1));
  } else {
    for (const hvalue& item : items) {
      if (text.length()) text += u' ';
      text += js_to_wstring(c.ctx, item.get()).chars();
    }
  }
  text += u'\n';
  emit_line(c, subsystem, severity, text);
  return value_true;
}

// "{key: value, ...}" of the own enumerable string and symbol keys.
tool::ustring object_message(xcontext& c, script_value object) {
  tool::ustring text(u"{");
  property_enum* names = nullptr;
  uint32_t count = 0;
  if (list_own_property_keys(c.ctx, &names, &count, object, keys_string | keys_symbol | keys_enumerable_only) < 0)
    throw exec_exception();
  // Getters and string conversions may throw at any key. The key list is a bare allocation, so it
  // is freed on the way out before the exception goes on.
  try {
    for (uint32_t i = 0; i < count; ++i) {
      if (i) text += tool::wchars(u", ");
      hvalue key = hvalue::adopt(atom_to_value(c.ctx, names[i].name, atom_to_value_mode::force_string));
      text += js_to_wstring(c.ctx, key.get()).chars();
      text += tool::wchars(u": ");
      hvalue v = hvalue::adopt(get_property(c.ctx, object, names[i].name));
      if (value_is_exception(v.get())) {
        // The exception marker is no value to own, so the holder gives it up; the real exception
        // stays pending in the context for whoever catches exec_exception.
        v.release();
        throw exec_exception();
      }
      text += js_to_wstring(c.ctx, v.get()).chars();
    }
  } catch (...) {
    free_property_enum(c.ctx, names, count);
    throw;
  }
  free_property_enum(c.ctx, names, count);
  // An object with a: 1 reads "{a: 1 }", and one without keys "{ }".
  text += tool::wchars(u" }");
  return text;
}

// Formats nothing unless the condition fails and a message was given; a failed condition alone
// returns undefined. A string message takes the rest as format arguments: "x=%d" with 5 throws
// "x=5". An object message is listed by its keys, and arguments after it are ignored.
script_value console_assert(xcontext& c, script_value, int argc, script_value* argv) {
  const bool holds = argc > 0 && c.value_to_bool(argv[0]);
  if (holds || argc < 2) return value_undefined;
  tool::ustring message;
  if (value_is_string(argv[1])) {
    const tool::ustring format = js_to_wstring(c.ctx, argv[1]);
    message = format_console_message(c, format.chars(), argc - 2, argv + 2);
  } else if (value_is_object(argv[1])) {
    message = object_message(c, argv[1]);
  } else {
    for (int i = 1; i < argc; ++i) {
      if (i > 1) message += tool::wchars(u", ");
      message += js_to_wstring(c.ctx, argv[i]).chars();
    }
  }
  throw om::assertion_error(tool::to_utf8(message.chars()).c_str());
}

// Gives back the reference counted in console_to_js. Objects made by the script constructor carry
// no native pointer and are skipped.
void finalize_console(JSRuntime*, script_value object) {
  if (auto* c = static_cast<xconsole*>(get_opaque(object, console_class))) c->release();
}

script_value console_constructor(JSContext* ctx, script_value new_target, int, script_value*) {
  return create_host_object(ctx, console_class, nullptr, new_target);
}

// The last number of a magic entry arrives as the severity of console_write_magic.
const function_list_entry console_members[] = {
    list_entry_function_magic("log", native_entry_magic<console_write_magic>, 1, 0),
    list_entry_function_magic("warn", native_entry_magic<console_write_magic>, 1, 1),
    list_entry_function_magic("info", native_entry_magic<console_write_magic>, 1, 0),
    list_entry_function_magic("error", native_entry_magic<console_write_magic>, 1, 2),
    list_entry_function("print", native_entry<console_print>, 1),
    list_entry_function("out", native_entry<console_out>, 3),
    list_entry_function("assert", native_entry<console_assert>, 2),
};

}  // namespace

tool::array<hvalue> array_to_values(JSContext* ctx, script_value v) {
  tool::array<hvalue> items;
  // Each item is held, because converting one to text can run script code that changes the array
  // while the others are still needed.
  read_array_items(ctx, v, [&](script_value item) { items.push(hvalue(item)); });
  return items;
}

// The class has no global name: scripts reach the constructor as
// console.constructor.
void register_console_class(xcontext& c) {
  const class_spec spec{&console_class, "Console", finalize_console, console_members,
                        int(std::size(console_members)), nullptr, 0, nullptr, 0};
  const script_value proto = register_host_class(c.ctx, spec);
  if (value_is_exception(proto)) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  const script_value ctor = create_native_function(c.ctx, reinterpret_cast<void*>(console_constructor), "Console",
                                                   2, call_kind_constructor, 0);
  // Without a constructor the class still works: the exception is dropped and only the link to the
  // prototype is left out.
  if (value_is_exception(ctor)) release_value(c.ctx, take_exception(c.ctx));
  else (void)link_constructor_prototype(c.ctx, ctor, proto, 0, property_writable | property_configurable);
  release_value(c.ctx, ctor);
  release_value(c.ctx, proto);
}

script_value console_to_js(JSContext* ctx) {
  if (!console_class) return value_null;
  xconsole* console = xconsole::instance();
  const script_value o = create_host_object(ctx, console_class, console);
  // Counted only once the object exists, since only its finalizer gives the reference back;
  // counting before a failed creation would leak it.
  if (!value_is_exception(o)) console->add_ref();
  return o;
}

}  // namespace vjs
