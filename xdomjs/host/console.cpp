#include "xdomjs/host/console.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "html/dom/view.h"
#include "jsengine/builtins/builtin_json.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "tool/format.h"
#include "tool/utf8.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"

namespace vjs {

namespace {

uint32_t console_class = 0;

void append_narrow(tool::ustring& out, const char* text) {
  for (const char* p = text; *p; ++p) out += char16_t(uint8_t(*p));
}

tool::ustring json_text(xcontext& c, script_value v, int32_t space) {
  hvalue text = hvalue::adopt(json_stringify(c.ctx, v, value_undefined, value_from_int32(space)));
  if (value_is_exception(text.get())) {
    release_value(c.ctx, take_exception(c.ctx));
    return tool::ustring(u"[object]");
  }
  return js_to_wstring(c.ctx, text.get());
}

}  // namespace

xconsole* xconsole::instance() {
  static xconsole* const console = [] {
    auto* c = new xconsole();
    c->add_ref();
    std::atexit([] { instance()->release(); });
    return c;
  }();
  return console;
}

tool::ustring xml_escape(tool::wchars text) {
  tool::ustring out;
  for (char16_t ch : text) {
    switch (ch) {
      case u'"': out += tool::wchars(u"&quot;"); break;
      case u'&': out += tool::wchars(u"&amp;"); break;
      case u'\'': out += tool::wchars(u"&apos;"); break;
      case u'<': out += tool::wchars(u"&lt;"); break;
      case u'>': out += tool::wchars(u"&gt;"); break;
      default:
        if (ch < 32) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "&#%d;", int(ch));
          append_narrow(out, buffer);
        } else {
          out += ch;
        }
    }
  }
  return out;
}

tool::ustring format_console_message(xcontext& c, tool::wchars format, int argc, script_value* argv) {
  int next = 0;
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
      if (p >= end || *p == 0) break;
      const char16_t ch = *p++;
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
      if (ch == u's' || ch == u'S') {
        const tool::ustring text = js_to_wstring(c.ctx, take());
        out += ch == u'S' ? xml_escape(text.chars()).chars() : text.chars();
        break;
      }
      if (tool::wchars(u"dioxXbucC").index_of(ch) >= 0) {
        const int32_t n = js_to_int_or_none(c.ctx, take());
        if (n == int32_t(0x80000000)) {
          out += tool::wchars(u"<NaN>");
          break;
        }
        // The C library knows no "b" and wide "C": binary and characters here.
        char buffer[128];
        if (ch == u'b') {
          std::string bits;
          for (uint32_t u = uint32_t(n); u; u >>= 1) bits.insert(bits.begin(), char('0' + (u & 1)));
          if (bits.empty()) bits = "0";
          append_narrow(out, bits.c_str());
        } else if (ch == u'c' || ch == u'C') {
          out += char16_t(n);
        } else {
          spec += char(ch);
          std::snprintf(buffer, sizeof buffer, spec.c_str(), n);
          append_narrow(out, buffer);
        }
        break;
      }
      if (tool::wchars(u"fgGeE").index_of(ch) >= 0) {
        const double d = js_to_double_or_inf(c.ctx, take());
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
        out += json_text(c, take(), ch == u'v' ? 0 : 2).chars();
        break;
      }
      // Any other character: the specifier is written as it stands.
      spec += char(ch);
      append_narrow(out, spec.c_str());
      break;
    }
  }
  for (; next < argc; ++next) {
    if (out.length()) out += u' ';
    out += js_to_wstring(c.ctx, argv[next]).chars();
  }
  return out;
}

bool xcontext::console_write(int32_t severity, int argc, script_value* argv) {
  tool::ustring text;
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
  if (!v) v = html::current_view_scope::current();
  if (v) v->output_debug(3, severity, text.c_str(), text.length());
  else tool::debug_output(3, severity, text.c_str(), text.length());
  return true;
}

namespace {

// log, info and debug write at severity 0, warn at 1, error at 2.
script_value console_write_magic(xcontext& c, script_value, int argc, script_value* argv, int severity) {
  c.console_write(severity, argc, argv);
  return value_undefined;
}

void finalize_console(JSRuntime*, script_value object) {
  if (auto* c = static_cast<xconsole*>(get_opaque(object, console_class))) c->release();
}

script_value console_constructor(JSContext* ctx, script_value, int, script_value*) {
  return raise_type_error(ctx, "not a constructor");
}

const function_list_entry console_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Console", 1),
    list_entry_function_magic("log", native_entry_magic<console_write_magic>, 1, 0),
    list_entry_function_magic("info", native_entry_magic<console_write_magic>, 1, 0),
    list_entry_function_magic("debug", native_entry_magic<console_write_magic>, 1, 0),
    list_entry_function_magic("warn", native_entry_magic<console_write_magic>, 1, 1),
    list_entry_function_magic("error", native_entry_magic<console_write_magic>, 1, 2),
};

}  // namespace

void register_console_class(xcontext& c) {
  const class_spec spec{&console_class, "Console", finalize_console, console_members,
                        int(std::size(console_members)), console_constructor, 0, nullptr, 0};
  const script_value proto = register_host_class(c.ctx, spec);
  if (value_is_exception(proto)) release_value(c.ctx, take_exception(c.ctx));
  else release_value(c.ctx, proto);
}

script_value console_to_js(JSContext* ctx) {
  if (!console_class) return value_null;
  xconsole* console = xconsole::instance();
  const script_value o = create_host_object(ctx, console_class, console);
  if (!value_is_exception(o)) console->add_ref();
  return o;
}

}  // namespace vjs
