// The Tokenizer class: code and markup tokens, positions, islands with
// terminators, the level stack, and texts that change while tokenizing.
#include <gtest/gtest.h>

#include <string>

#include "html/dom/node.h"
#include "tests/xdomjs/script_page.h"
#include "xdomjs/tokenizer_class.h"

namespace {

using xdomjs_test::eval_case;
using xdomjs_test::script_page;

// A page whose body holds one <pre id=src> with the given text nodes; the
// global `el` is that element and `tokens(t)` lists "kind:value" pairs.
struct tokenizer_page : script_page {
  tool::handle<html::element> pre = html::element::create(html::tag_id("pre", 3));
  explicit tokenizer_page(std::initializer_list<const char16_t*> texts) {
    body->append_child(pre.ptr(), view.ptr());
    for (const char16_t* t : texts) pre->append_child(html::text::create(tool::wchars::from_cstr(t)).ptr(), view.ptr());
    (void)eval(
        "globalThis.el = document.body.firstChild;"
        "globalThis.tokens = (t, limit = 100) => { const out = []; let k;"
        "  while ((k = t.nextToken()) !== null && out.length < limit) out.push(k + ':' + t.tokenValue);"
        "  return out.join(' '); };");
  }
};

TEST(tokenizer_class, code_tokens_by_type) {
  const struct {
    const char* name;
    std::initializer_list<const char16_t*> texts;
    const char* type;
    const char* tokens;
  } cases[] = {
      {"css names keep hyphens", {u"a-b: 10px"}, "text/css", "name:a-b operator:: number-unit:10px"},
      {"script names do not", {u"a-b: 10px"}, "text/javascript",
       "name:a operator:- name:b operator:: number-unit:10px"},
      {"two texts read as one with a newline", {u"a", u"b"}, "application/json", "name:a name:b"},
      {"escapes resolved", {u"'a\\tb'"}, "text/plain", "string:a\tb"},
      {"unterminated at the end", {u"x 'ab"}, "text/plain", "name:x string:ab"},
      {"string cut by a newline", {u"'ab\ncd"}, "text/plain", "error: name:cd"},
      {"comments and parens have no text", {u"/*c*/ f(1) # ~"}, "text/plain",
       "comment: name:f opening-paren: number:1 closing-paren: name:# unknown:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tokenizer_page page(c.texts);
    EXPECT_EQ(page.eval(std::string("tokens(new Tokenizer(el, '") + c.type + "'))"), c.tokens);
  }
}

TEST(tokenizer_class, markup_with_a_style_island) {
  tokenizer_page page({u"<style>a{b:1}</style><p x=\"1\">t</p>"});
  // At the style tag's head end the script pushes a code level ending at the
  // end tag, which stays unread for the markup level after pop.
  EXPECT_EQ(page.eval("var t = new Tokenizer(el, 'text/html'), out = [], k;"
                      "while ((k = t.nextToken()) !== null && out.length < 50) {"
                      "  out.push(k + ':' + (k == 'tag-attr' ? t.markupAttributeName + '=' + t.markupAttributeValue"
                      "                       : k.startsWith('tag') ? t.markupTag : t.tokenValue));"
                      "  if (k == 'tag-head-end' && t.markupTag == 'style') {"
                      "    t.push('text/css', '</style>');"
                      "    while ((k = t.nextToken()) != 'island-end' && out.length < 50) out.push('css ' + k);"
                      "    out.push(k, t.nextToken());"
                      "    t.pop();"
                      "  }"
                      "} out.join()"),
            "text:\n,tag-start:style,tag-head-end:style,css name,css operator,css name,css operator,css number,"
            "css operator,island-end,island-end,tag-end:style,tag-start:p,tag-attr:x=1,tag-head-end:p,text:t,tag-end:p");
}

TEST(tokenizer_class, levels_terminators_and_refusals) {
  tokenizer_page page({u"(<b x>c)"});
  const eval_case cases[] = {
      {"push markup on markup", "new Tokenizer(el, 'text/html').push('text/html')",
       "throws: TypeError: already is a markup tokenizer"},
      {"push code on code", "new Tokenizer(el, 'text/css').push('text/css')",
       "throws: TypeError: already is a code tokenizer"},
      {"pop at the bottom", "var t = new Tokenizer(el, 'text/plain'); t.pop() === t", "true"},
      {"the bottom still tokenizes", "tokens(t)", "opening-paren: unknown: name:b name:x unknown: name:c closing-paren:"},
      // code -> markup (until ")") -> code (until ">"): pops restore each terminator.
      {"nested islands", "var t = new Tokenizer(el, 'text/plain'); var out = [t.nextToken()];"
                         "t.push('text/html', ')'); out.push(t.nextToken() + ':' + t.markupTag);"
                         "t.push('text/plain', '>'); out.push(t.nextToken() + ':' + t.tokenValue, t.nextToken());"
                         "t.pop(); out.push(t.nextToken() + ':' + t.markupTag, t.nextToken() + ':' + t.tokenValue,"
                         "                  t.nextToken());"
                         "t.pop(); out.push(t.nextToken(), t.nextToken()); out.join()",
       "opening-paren,tag-start:b,name:x,island-end,tag-head-end:b,text:c,,closing-paren,"},
      {"unsupported type", "new Tokenizer(el, 'image/png')", "throws: TypeError: not supported mime type"},
      {"missing element", "new Tokenizer()", "throws: TypeError: not a DOM element"},
      {"null element", "new Tokenizer(null, 'text/css')", "throws: TypeError: not a DOM element"},
      {"not an element", "new Tokenizer({}, 'text/css')", "throws: TypeError: Element expected"},
      {"element types", "[Tokenizer.elementType('br')[2], Tokenizer.elementType('textarea')[2],"
                        " Tokenizer.elementType('no-such-tag').join('')].join()",
       "1,2,000"},
      {"other receivers", "var p = Tokenizer.prototype, d = n => Object.getOwnPropertyDescriptor(p, n).get.call({});"
                          "[p.nextToken.call({}), p.push.call({}), p.pop.call(1), d('element'), d('tokenRange'),"
                          " d('tokenValue') === '', d('markupTag') === ''].map(String).join()",
       "undefined,false,false,null,null,true,true"},
      {"tag", "Object.prototype.toString.call(t)", "[object Tokenizer]"},
  };
  xdomjs_test::expect_evals(page, cases);
}

TEST(tokenizer_class, ranges_follow_the_tokenizer) {
  tokenizer_page page({u"a-b: 10px", u"q"});
  const eval_case cases[] = {
      {"before the first token", "var t = new Tokenizer(el, 'text/css'); var before = t.tokenRange; t.element",
       "null"},
      {"first token", "t.nextToken(); [t.element === el, before.startOffset, before.endOffset].join()", "true,0,3"},
      {"operator", "t.nextToken(); [t.tokenRange.startOffset, t.tokenRange.endOffset].join()", "3,4"},
      {"a Range that marks the token", "var m = t.tokenRange; m.applyMark('op'); [m instanceof Range,"
                                       " m.marks().join(), el.firstChild.textContent.length].join()",
       "true,op,9"},
      {"number with unit", "t.nextToken(); var r = t.tokenRange; [r.startContainer === el.firstChild,"
                           " r.startOffset, r.endContainer === el.firstChild, r.endOffset].join()",
       "true,5,true,9"},
      {"the next text", "t.nextToken(); [r.startContainer === el.lastChild, r.startOffset, r.endOffset,"
                        " before.startOffset].join()",
       "true,0,1,0"},
      {"the end", "String(t.nextToken())", "null"},
  };
  xdomjs_test::expect_evals(page, cases);
}

TEST(tokenizer_class, texts_changing_underneath_are_never_read_freed) {
  tokenizer_page page({u"one two", u"three", u"four"});
  static_cast<html::text*>(page.pre->first_child())->marks.size(7);  // old colouring
  EXPECT_EQ(page.eval("var t = new Tokenizer(el, 'text/plain'); var out = [t.nextToken() + ':' + t.tokenValue];"
                      "el.firstChild.textContent = ''; el.lastChild.remove(); el.firstChild.nextSibling.remove();"
                      "out.push(tokens(t)); out.push(t.tokenRange.endOffset); out.join()"),
            "name:one,name:two,7")
      << "a Range keeps the token's end as read, in the emptied text";
  EXPECT_EQ(static_cast<html::text*>(page.pre->first_child())->marks.length(), 0);
}

TEST(tokenizer_class, language_table) {
  const struct {
    const char* type;
    vjs::token_language language;
  } cases[] = {
      {"text/html", vjs::token_language::markup},  {"text/htm", vjs::token_language::markup},
      {"text/svg", vjs::token_language::markup},   {"text/svg+xml", vjs::token_language::code},
      {"text/xml", vjs::token_language::markup},   {"text/css", vjs::token_language::css},
      {"text/plain", vjs::token_language::code},   {"x/json", vjs::token_language::code},
      {"a/javascript", vjs::token_language::code}, {"application/wasm", vjs::token_language::code},
      {"image/png", vjs::token_language::none},    {"", vjs::token_language::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(vjs::language_of_type(tool::chars::from_cstr(c.type)), c.language);
  }
}

}  // namespace
