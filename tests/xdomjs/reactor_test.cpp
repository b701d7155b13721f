// The Reactor: virtual nodes, the prop rules, kids, components, the
// Reactor object, patching by key and position, and hostile input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/xdomjs/script_page.h"
#include "tests/xdomjs/script_view.h"
#include "tool/utf8.h"
#include "xdomjs/reactor_behavior.h"

namespace {

using xdomjs_test::eval_case;
using xdomjs_test::expect_evals;
using xdomjs_test::script_page;

// A script-enabled view, which delivers the Reactor's events, with `b` for
// the body and html() for its markup.
struct reactor_page : xdomjs_test::script_view {
  reactor_page() : script_view("<html><body></body></html>") {
    // Globals of the page, so the cases of a test can use them without declaring them again.
    eval("var b = document.body; function html() { return b.innerHTML; }");
  }
  // Runs the jobs queued on this thread's script runtime at once, without going through the view.
  // The components test calls it before pumping the view.
  void drain() { vjs::thread_runtime::current().run_pending_jobs(); }
  // How many printed lines hold `text`.
  int printed(const char* text) const {
    // Counts lines and not occurrences: the comparison adds 0 or 1, so a line that holds the text
    // twice still counts once.
    int n = 0;
    for (const std::string& line : sink->lines) n += line.find(text) != std::string::npos;
    return n;
  }
};

TEST(reactor, virtual_nodes_and_props) {
  reactor_page page;
  // Results are compared exactly, including the newline that ends the property errors. Among kids,
  // 0 and true become text, while false, null and undefined vanish and nested arrays are
  // flattened, giving "0truexy". In Reactor.classes an object gives its keys that have a true
  // value, so c: 0 drops out, and the array [1] is read the same way and gives its index "0".
  // cloneOf adds y but keeps the old key k over the z it is given, and ignores a third argument
  // that is not an array.
  const eval_case cases[] = {
      {"a JSX node", "var n = <div id='x'>a</div>; [Reactor.isNode(n), Reactor.tagOf(n), Reactor.propsOf(n).id,"
                     " Reactor.kidsOf(n)[0]].join()",
       "true,div,x,a"},
      {"a hand-made array", "Reactor.isNode(['div', null, []])", "false"},
      {"not a node", "Reactor.tagOf([1])", "throws: TypeError: not VNode"},
      {"null props", "Reactor.propsOf(JSX('p', null, [])) === undefined", "true"},
      {"kids flattened", "b.content(<p>{0}{true}{false}{null}{undefined}{['x', ['y']]}</p>); html()",
       "<p>0truexy</p>"},
      {"attributes and values", "b.content(<input type='text' value='v' title={5} />);"
                                " var i = b.firstElementChild; [html(), i.value].join()",
       "<input title=\"5\" type=\"text\" value=\"v\"/>,v"},
      {"state props write no attribute", "b.content(<b state-checked={true} />); [html(), b.firstElementChild.checked]"
                                         ".join()",
       "<b></b>,true"},
      {"checked no clears the state and still writes the attribute",
       "b.content(<b checked='no' />); [html(), b.firstElementChild.checked].join()", "<b checked=\"no\"></b>,false"},
      {"object prop", "b.content(<div title={{}} />)",
       "throws: TypeError: JSX:invalid property value of type Object for attribute title of div element\n"},
      {"a failed build inserts nothing", "b.content(<i>kept</i>); try { b.append(<div><p title={[]} /></div>); }"
                                         " catch (e) {} html()",
       "<i>kept</i>"},
      {"style prop", "b.content(<div style={{marginLeft: '3px'}} />); typeof b.firstElementChild.style", "object"},
      {"styleset takes a style set or its name", "b.content(<div styleset={5} />)",
       "throws: TypeError: JSX:invalid property value of type integer for attribute styleset of div element\n"},
      {"a style set object styles the element's subtree",
       "b.content(<div styleset={CSS.set`i { margin-left: 7px }`}><i>x</i></div>); var i = b.querySelector('i');"
       " [html(), i.style.getPropertyValue('margin-left')].join()",
       "<div><i>x</i></div>,7px"},
      {"window handler", "var seen = 0; b.content(<div window-onKeyDown={() => ++seen} />); html()", "<div></div>"},
      {"classes", "Reactor.classes('a', {b: true, c: 0}, null, [1])", "a b 0"},
      {"cloneOf keeps the key", "var c = Reactor.cloneOf(<p key='k' x='1'>q</p>, {key: 'z', y: 2});"
                                " [Reactor.propsOf(c).key, Reactor.propsOf(c).y, Reactor.kidsOf(c)[0]].join()",
       "k,2,q"},
      {"cloneOf without an array keeps the kids", "Reactor.kidsOf(Reactor.cloneOf(<p>q</p>, null, 5))[0]", "q"},
      {"Element.create of a node", "var e = Element.create(<ul><li>1</li></ul>); [e.tag, e.innerHTML].join()",
       "ul,<li>1</li>"},
  };
  expect_evals(page, cases);
}

TEST(reactor, components) {
  reactor_page page;
  // Counter logs its mounts and updates with the current n, so the log shows both how often and
  // with which state they ran. Bad and Fragmented return the two kinds of result that render() may
  // not.
  page.eval(
      "var log = [];"
      "class Counter extends Element {"
      "  constructor(props) { super(); this.n = props.start; }"
      "  componentDidMount() { log.push('mount ' + this.n); }"
      "  componentDidUpdate() { log.push('update ' + this.n); }"
      "  render() { return <span class='c'>{this.n}</span>; }"
      "}"
      "function Label(props, kids) { return <em>{props.text}{kids}</em>; }"
      "class Bad extends Element { render() { return 'text'; } }"
      "class Fragmented extends Element { render() { return <>x</>; } }");
  // The id given to the component lands on the span it renders, next to the span's own class. The
  // second case yields n only if the element really is the Counter instance, otherwise false.
  const eval_case cases[] = {
      {"class component", "b.content(<Counter start={1} id='k' />); html()", "<span id=\"k\" class=\"c\">1</span>"},
      {"the instance is the element's object", "b.firstElementChild instanceof Counter && b.firstElementChild.n", "1"},
      {"function component", "b.content(<Label text='a'>b</Label>); html()", "<em>ab</em>"},
      {"render must return a vnode", "b.content(<Bad />)", "throws: TypeError: render() must return vnode"},
      {"render must not return a fragment", "b.content(<Fragmented />)",
       "throws: TypeError: render() must not return fragment"},
  };
  expect_evals(page, cases);
  // Mount and re-render run once the current script call returned.
  page.eval("b.content(<Counter start={7} />);");
  // The queued jobs run first, then the view's own work; the log is read after both.
  page.drain();
  page.view->pump();
  // The Counter with start 1 from the table adds no line, as it was replaced before the jobs ran
  // here.
  EXPECT_EQ(page.eval("log.join()"), "mount 7");
  // Three update requests in one script call end in a single render, so the log gains one "update
  // 8" and not three. The new n is set before the calls and is what the render shows.
  page.eval("var k = b.firstElementChild; k.n = 8; k.componentUpdate({}); k.componentUpdate(); k.componentUpdate();");
  page.view->pump();
  EXPECT_EQ(page.eval("[html(), log.join()].join('|')"), "<span class=\"c\">8</span>|mount 7,update 8");
}

TEST(reactor, patching) {
  reactor_page page;
  // The mark property is set on the element for a itself and never appears in the markup. Finding
  // it again after a patch proves that the element was kept and moved, as a newly built li would
  // not have it.
  page.eval("function list(keys) { return <ul>{keys.map(k => <li key={k}>{k}</li>)}</ul>; }"
            "b.content(list(['a', 'b', 'c'])); var ul = b.firstElementChild;"
            "var first = ul.firstElementChild; first.mark = 1;");
  // Each case patches the list the previous one left. After the reversal a is last and still has
  // its mark; after d is appended a is child 1 and has it still. Patching a ul with an ol node
  // takes over the class and the children but not the tag. With true as second argument the class
  // 'q' is ignored and 'z' from the case before remains. The neighbouring text kids a and 'b' read
  // back as "ab".
  const eval_case cases[] = {
      {"keyed reorder moves the elements", "ul.patch(list(['c', 'b', 'a'])); [ul.innerHTML, ul.lastElementChild.mark]"
                                           ".join()",
       "<li key=\"c\">c</li><li key=\"b\">b</li><li key=\"a\">a</li>,1"},
      {"remove the first", "ul.patch(list(['b', 'a'])); ul.innerHTML", "<li key=\"b\">b</li><li key=\"a\">a</li>"},
      {"append", "ul.patch(list(['b', 'a', 'd'])); [ul.innerHTML, ul.childElement(1).mark].join()",
       "<li key=\"b\">b</li><li key=\"a\">a</li><li key=\"d\">d</li>,1"},
      {"an array patches the children", "ul.patch([<li>x</li>]); [ul.tag, ul.innerHTML].join()", "ul,<li>x</li>"},
      {"the element keeps its tag", "ul.patch(<ol class='z'><li>y</li></ol>); [ul.tag, ul.outerHTML].join()",
       "ul,<ul class=\"z\"><li>y</li></ul>"},
      {"children only leaves attributes", "ul.patch(<ul class='q'><li>w</li></ul>, true); ul.outerHTML",
       "<ul class=\"z\"><li>w</li></ul>"},
      {"unkeyed removal of the first", "ul.patch(<ul><p>1</p><p>2</p><p>3</p></ul>); var p3 = ul.lastElementChild;"
                                       " ul.patch(<ul><p>2</p><p>3</p></ul>); [ul.innerHTML, ul.childElementCount].join()",
       "<p>2</p><p>3</p>,2"},
      {"text kids", "ul.patch(<ul>a{'b'}</ul>); ul.innerHTML", "ab"},
  };
  expect_evals(page, cases);
}

// An exception in a patch travels as the patch-error event from the patched
// element up to the nearest componentDidCatch that takes it (anything but
// false); what none takes is reported. The patch answers null either way
// and keeps what it had changed.
TEST(reactor, patch_errors) {
  reactor_page page;
  // Two catchers are nested, the inner one inside the section of the outer one. The inner answers
  // false, which passes the error on. The outer gets no answer prop, so it returns undefined,
  // which counts as taking the error. Boom fails only when it is rendered.
  page.eval("class Boom extends Element { render() { throw new Error('boom'); } }"
            "var caught = [];"
            "class Catcher extends Element {"
            "  constructor(props) { super(); this.label = props.label; this.answer = props.answer;"
            "    this.inner = props.inner; }"
            "  componentDidCatch(e) { caught.push(this.label + ' ' + e.message + ' ' + typeof e.stack);"
            "    return this.answer; }"
            "  render() { return <section>{this.inner ? <Catcher label='inner' answer={false} /> : <i />}</section>; }"
            "}"
            "b.content(<Catcher label='outer' inner={true} />); var outer = b.firstElementChild;"
            "var inner = outer.firstElementChild;");
  // The patched i sits inside the inner catcher. Its title is set, then Boom throws, the inner
  // catcher logs and declines, the outer logs and accepts, and patch gives null. The second case
  // reads the title again to show that it was not undone.
  const eval_case cases[] = {
      {"the nearest catcher first, then on up past a false",
       "[String(inner.firstElementChild.patch(<p title='kept'><Boom /></p>)), caught.join()].join('|')",
       "null|inner boom string,outer boom string"},
      {"no rollback", "inner.firstElementChild.getAttribute('title')", "kept"},
  };
  expect_evals(page, cases);
  EXPECT_EQ(page.printed("boom"), 0) << "the outer catcher took it";
  // No catcher on the way: reported.
  EXPECT_EQ(page.eval("String(b.patch(<body><Boom /></body>))"), "null");
  // The patched element here is the body, which lies above both catchers, so neither of them sees
  // the event and one line is printed.
  EXPECT_EQ(page.printed("boom"), 1);
}

TEST(reactor, hostile_input) {
  // The counts below are large enough to exhaust the stack of code that calls itself once per
  // level.
  reactor_page page;
  // Ten thousand levels built by hand: no recursion in building or patching.
  EXPECT_EQ(page.eval("function deep(n) { var v = JSX('b', null, []); for (var i = 0; i < n; ++i)"
                      " v = JSX('i', null, [v]); return v; }"
                      "b.content(deep(10000)); var e = b.firstElementChild, d = 0;"
                      "while (e) { ++d; e = e.firstElementChild; } d"),
            "10001");
  // A patch that succeeds returns the element it was called on, unlike the null of a failed one.
  EXPECT_EQ(page.eval("b.patch(<body>{deep(10000)}</body>) === b"), "true");
  // Ten thousand arrays around nothing flatten to no kids at all, so only the text x is left.
  EXPECT_EQ(page.eval("var a = []; for (var i = 0; i < 10000; ++i) a = [a]; b.content(<p>{a}x</p>); html()"),
            "<p>x</p>");
  // Loop renders itself without end and is stopped by a depth limit with a RangeError that the
  // script can catch. A number as tag inserts nothing and raises no error. A real element used as
  // a kid is turned into its text, so the body is not moved into its own descendant.
  const eval_case bad[] = {
      {"symbol prop", "b.content(<p title={Symbol('s')} />)",
       "throws: TypeError: JSX:invalid property value of type symbol for attribute title of p element\n"},
      {"function returning itself", "function Loop() { return <Loop />; } b.content(<Loop />)",
       "throws: RangeError: components nested too deeply"},
      {"a number tag", "b.content(JSX(5, null, [])); html()", ""},
      {"kids that are a node", "b.content(<p>{document.body}</p>); html()", "<p>Element(body)</p>"},
  };
  expect_evals(page, bad);
}

// The JSX text of a reactor element: "type" names the tag ("content"
// without one), braces pass through, other values are quoted and escaped.
TEST(reactor_behavior, source_text) {
  struct source_case {
    const char* name;
    const char16_t* markup;
    // Handed to reactor_source as a separate argument; the elements in the markup are empty.
    const char16_t* inner;
    const char* source;
  };
  // In the first case type gives the tag Hello and is not repeated as an attribute, src is quoted,
  // {1+2} stays bare, and flag without a value is written as a name alone. With no inner text the
  // tag closes itself; with {x} it gets an opening and a closing tag. In the escapes case the
  // parser first decodes the value, so the entities in the result, with the tab as &#9;, were
  // written anew.
  const source_case cases[] = {
      {"typed", u"<reactor type='Hello' src='m.js' n='{1+2}' flag></reactor>", u"",
       "<Hello src=\"m.js\" n={1+2} flag />"},
      {"escapes", u"<reactor type='T' a='&quot;&amp;&apos;&lt;&gt;&#9;'></reactor>", u"",
       "<T a=\"&quot;&amp;&apos;&lt;&gt;&#9;\" />"},
      {"content with inner text", u"<reactor src='m.js'></reactor>", u"{x}", "<content src=\"m.js\">{x}</content>"},
  };
  for (const source_case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for each case, so that the first child of the body is the element just inserted.
    script_page page;
    ASSERT_TRUE(page.view->insert_html_text(page.body.ptr(), 2, tool::wchars::from_cstr(c.markup)));
    const tool::ustring source = vjs::reactor_source(page.body->first_element_child(), tool::wchars::from_cstr(c.inner));
    // The string is copied while the temporary from to_utf8 still exists; a pointer kept from
    // c_str() would dangle after this statement.
    EXPECT_EQ(std::string(tool::to_utf8(source.chars()).c_str()), c.source);
  }
}

// A reactor element is replaced by what its module's component renders, or
// for "content" by the rendered children; a missing module is reported and
// the element stays.
TEST(reactor_behavior, mounts_a_module_component) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("reactor_behavior_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner block closes the stream, so the module is written to disk before the page asks for
    // it.
    std::ofstream module(dir / "greeting.js");
    module << "export class Greeting extends Element {\n"
              "  render(props) { return <p class='g'>{props.who + ' ' + props.n}</p>; }\n"
              "}\n"
              "globalThis.Greeting = Greeting;\n";
  }
  // An absolute path starts with a slash, so the address gets its three slashes from this joining.
  const std::string url = "file://" + (dir / "greeting.js").string();
  // The three elements cover one outcome each. The first renders Greeting with n evaluated to 2*3
  // = 6, giving "world 6". The second has no type, so its array of kids takes its place as
  // <i>1</i> and the text two. The third adds an x to the file name, which names a file that was
  // not written. The hr elements keep the results apart in the markup.
  xdomjs_test::script_view page("<html><body><h1>a</h1><reactor src='" + url +
                                "' type=Greeting who=world n={2*3}></reactor><hr>"
                                "<reactor src='" + url + "'>{[<i>1</i>, 'two']}</reactor><hr>"
                                "<reactor src='" + url + "x' type=Greeting></reactor></body></html>");
  // The view is brought up to date first and then pumped; the markup is read only after both.
  page.view->update(false);
  (void)page.view->pump();
  EXPECT_EQ(page.eval("document.body.innerHTML"),
            "<h1>a</h1><p class=\"g\">world 6</p><hr/><i>1</i>two<hr/><reactor src=\"" + url + "x\" type=\"Greeting\">"
            "</reactor>");
  bool reported = false;
  // The whole output is searched, as the message need not be the first or the only line.
  for (const std::string& line : page.sink->lines)
    reported = reported || line.find("TypeError: reactor: module '" + url + "x' not found") != std::string::npos;
  EXPECT_TRUE(reported);
  // Several inserted into a ready page at once: each is built after the
  // view has styled and laid out the new nodes, not while it does.
  page.eval("document.body.innerHTML = \"<div><reactor src='" + url + "' type=Greeting who=a n={1}></reactor>"
            "<reactor src='" + url + "'>{'b'}</reactor><reactor src='" + url + "' type=Greeting who=c n={3}>"
            "</reactor></div>\"");
  // The same two steps are needed again, because the assignment above inserted new reactor
  // elements.
  page.view->update(false);
  (void)page.view->pump();
  // The results stand in the order of the elements they replace, and the middle one leaves bare
  // text between the two paragraphs.
  EXPECT_EQ(page.eval("document.body.innerHTML"),
            "<div><p class=\"g\">a 1</p>b<p class=\"g\">c 3</p></div>");
  // Reached even when a check above fails, since EXPECT records the failure and goes on.
  std::filesystem::remove_all(dir);
}

}  // namespace
