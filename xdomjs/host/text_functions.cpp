/*
 * Turns script values into text by a printf-style format, and text into an array of script values
 * by a scanf-style one. Formatting walks the format once: plain runs are copied, while a
 * conversion is gathered into a small spec that goes to the tool formatter with one converted
 * argument, or is bypassed where the text can be appended directly. Scanning is left to the tool
 * scanner, which calls back a sink that collects the results. A failure inside the sink is
 * remembered there and thrown after the scan.
 */
#include "xdomjs/host/text_functions.h"

#include <cstdarg>

#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "tool/format.h"
#include "tool/scan.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/console.h"
#include "xdomjs/native_module.h"

namespace vjs {

namespace {

// The output buffer; the formatter writes into it in runs.
struct output {
  std::u16string text;
  // `data` is the output object given to the stream. Returning `count` tells the formatter that
  // the whole run was taken.
  static int32_t write(void* data, const char16_t* units, int32_t count) {
    static_cast<output*>(data)->text.append(units, size_t(count));
    return count;
  }
  // The callers pass a spec with a single conversion, "*" already replaced by digits, so one
  // argument of the matching C type has to follow.
  void format(const char16_t* spec, ...) {
    va_list args;
    va_start(args, spec);
    (void)tool::format_engine(tool::format_stream<char16_t>{&output::write, this}, spec, args);
    va_end(args);
  }
};

// The formatter prints no binary numbers: the digits go out as a text
// under the conversion's width.
void format_binary(output& out, std::u16string& spec, int32_t n) {
  // Room for the 32 digits of a full value and the closing zero. It is filled from the end: 5
  // gives "101", starting at index 29.
  char16_t digits[33];
  int32_t at = 32;
  digits[at] = 0;
  // Unsigned, so the shift brings in zeros and the loop ends for negative input too: -1 prints as
  // 32 ones.
  uint32_t u = uint32_t(n);
  // The test comes last so that 0 still yields one digit.
  do {
    digits[--at] = char16_t(u'0' + (u & 1));
    u >>= 1;
  } while (u);
  spec += u's';
  out.format(spec.c_str(), digits + at);
}

// Collects the receiver's values in input order.
class scan_sink final : public tool::scan_receiver {
 public:
  explicit scan_sink(JSContext* ctx) : ctx_(ctx) {}
  void on_double(double value) override { values.push(hvalue::adopt(double_to_js(value))); }
  void on_float(float value) override { on_double(double(value)); }
  // The value passes through a double, so integers beyond 2^53 arrive rounded.
  void on_integer(int64_t value, int) override { values.push(hvalue::adopt(encode_number(double(value)))); }
  // A character count ("%n") is no converted item.
  void on_count(int64_t, int) override {}
  void on_number_integer(int64_t value) override { on_integer(value, 8); }
  void on_string(tool::wchars text) override {
    // The exception stays pending in the context and is just flagged here; scan_values() throws it
    // when the scanner has returned.
    const script_value s = wstring_to_js(ctx_, text);
    if (value_is_exception(s)) failed = true;
    else values.push(hvalue::adopt(s));
  }
  tool::array<hvalue> values;
  bool failed = false;

 private:
  JSContext* ctx_;
};

}  // namespace

tool::ustring format_printf(xcontext& c, tool::wchars format, int argc, script_value* argv) {
  int next = 0;
  // Arguments are consumed from left to right. Missing ones read as undefined, surplus ones are
  // ignored.
  auto take = [&]() { return next < argc ? argv[next++] : value_undefined; };
  output out;
  out.text.reserve(size_t(format.size()) + 16);
  std::u16string spec;
  const char16_t* p = format.start;
  const char16_t* end = format.end();
  while (p < end && *p) {
    // Plain runs go out in one piece.
    const char16_t* run = p;
    while (p < end && *p && *p != u'%') ++p;
    if (p > run) out.text.append(run, size_t(p - run));
    if (p >= end || !*p) break;
    ++p;
    if (p < end && *p == u'%') {
      out.text += u'%';
      ++p;
      continue;
    }
    // Digits, "." and "*" extend the spec; any other unit ends the conversion. "%*d" with 6 and 42
    // becomes "%6d" before 42 is taken.
    spec.assign(1, u'%');
    for (;;) {
      // The format ended inside a conversion: it is dropped.
      if (p >= end || !*p) break;
      const char16_t ch = *p++;
      if (ch == u'*') {
        const int32_t n = js_to_int(c.ctx, take());
        char16_t digits[16];
        (void)tool::format_to_wbuffer(digits, 16, u"%d", n);
        spec += digits;
        continue;
      }
      if ((ch >= u'0' && ch <= u'9') || ch == u'.') {
        spec += ch;
        continue;
      }
      if (ch == u's' || ch == u'S') {
        tool::ustring text = js_to_wstring(c.ctx, take());
        if (ch == u'S') text = xml_escape(text.chars());
        // A bare "%s" is appended by length, which keeps zero units inside the text; with a width
        // the formatter gets just a pointer.
        if (spec.size() == 1) {
          out.text.append(text.chars().start, size_t(text.length()));
        } else {
          spec += u's';
          out.format(spec.c_str(), text.c_str());
        }
      } else if (ch == u'c' || ch == u'C') {
        spec += u'c';
        out.format(spec.c_str(), js_to_int(c.ctx, take()));
      } else if (ch == u'b') {
        format_binary(out, spec, js_to_int(c.ctx, take()));
      } else if (tool::wchars(u"dioxXu").index_of(ch) >= 0) {
        spec += ch;
        out.format(spec.c_str(), js_to_int(c.ctx, take()));
      } else if (tool::wchars(u"fgGeE").index_of(ch) >= 0) {
        spec += ch;
        out.format(spec.c_str(), js_to_double(c.ctx, take()));
      } else if (ch == u'v' || ch == u'V' || ch == u'O') {
        // A width or precision gathered in the spec has no effect on these conversions.
        const tool::ustring json = json_text(c, take(), ch == u'v' ? 0 : 2);
        out.text.append(json.chars().start, size_t(json.length()));
      } else if (ch == u'%') {
        // A second "%" inside a conversion drops it.
      } else {
        // Anything else ends the conversion, copied as it stands.
        spec += ch;
        out.text += spec;
      }
      break;
    }
  }
  return tool::ustring(tool::wchars(out.text.data(), int32_t(out.text.size())));
}

script_value scan_values(xcontext& c, const tool::ustring& format, const tool::ustring& text) {
  tool::scan_text_source source(text.chars());
  scan_sink sink(c.ctx);
  (void)tool::scan_engine(source, sink, format.c_str());
  if (sink.failed) throw exec_exception();
  // Held until release(), so a store that fails drops the partly filled array.
  hvalue a = hvalue::adopt(checked(create_array(c.ctx)));
  for (int32_t i = 0; i < sink.values.length(); ++i)
    if (set_property_index(c.ctx, a.get(), uint32_t(i), sink.values[i].retained()) < 0) throw exec_exception();
  return a.release();
}

namespace {

tool::ustring wide_arg(xcontext& c, int argc, script_value* argv, int i) {
  // A missing argument reads as empty text instead of being converted from undefined.
  return i < argc ? js_to_wstring(c.ctx, argv[i]) : tool::ustring();
}

script_value printf_body(xcontext& c, script_value, int argc, script_value* argv) {
  const tool::ustring format = wide_arg(c, argc, argv, 0);
  const tool::ustring text = format_printf(c, format.chars(), argc > 1 ? argc - 1 : 0, argc > 1 ? argv + 1 : argv);
  return checked(wstring_to_js(c.ctx, text.chars()));
}

script_value scanf_body(xcontext& c, script_value, int argc, script_value* argv) {
  return scan_values(c, wide_arg(c, argc, argv, 0), wide_arg(c, argc, argv, 1));
}

}  // namespace

script_value printf_function(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  return native_entry<printf_body>(ctx, this_value, argc, argv);
}

script_value scanf_function(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  return native_entry<scanf_body>(ctx, this_value, argc, argv);
}

}  // namespace vjs
