// Image, the Graphics members and layers as scripts see them: values read
// back from bitmaps the scripts painted.
#include <gtest/gtest.h>

#include <string>

#include "tests/xdomjs/script_view.h"

namespace {

using xdomjs_test::expression_case;
using xdomjs_test::page;
using xdomjs_test::script_view;

// A few helpers every case may use: a w x h image filled by `fill`, and the
// colour of one pixel as text.
const char* const helpers =
    "function filled(w, h, fill) { return new Graphics.Image(w, h, fill, function(g) {}); }"
    "function px(img, x, y) { let c = img.colorAt(x, y); return c === undefined ? 'none' : c.toString('RGBA'); }";

// Image tells its arguments apart by type, so the painter and the fill may come before the sizes.
// The fill is applied first and the painter draws over it; without a fill the pixels start
// transparent. An error thrown by the painter reaches the script that made the image, unlike
// canvasUpdate on a canvas, which answers false.
TEST(script_image, construction_and_members) {
  script_view v(page(helpers));
  // Sizes are cut to whole pixels before the check, so 0.5 fails just as 0 does. Pixels of a 4
  // wide image run from 0 to 3, and colorAt(4, 0) answers undefined, which px turns into 'none'.
  // Cropping 20 by 20 at (-10, -10) keeps the part inside the image, 10 by 10. The bgra form is
  // four bytes a pixel, 2 times 1 times 4 = 8, while toBytes without an argument writes PNG.
  // update keeps the old pixels unless it is given a colour to clear with. Bytes that can't be
  // decoded give null instead of an error.
  static const expression_case cases[] = {
      {"painter this and size",
       "let self; let i = new Graphics.Image(100, 50, function(g) { self = this; }); [self === document, i.width, i.height, i.packaging, i.src === ''].join()",
       "true,100,50,image/unknown,true"},
      {"no painter", "new Graphics.Image(100, 50)", "throws: TypeError: no element and no painter callback provided"},
      {"zero", "new Graphics.Image(0, 50, g => 0)", "throws: RangeError: dimensions are less or equal to zero"},
      {"half a pixel", "new Graphics.Image(0.5, 50, g => 0)", "throws: RangeError: dimensions are less or equal to zero"},
      {"too large", "new Graphics.Image(100000, 100000, g => 0)", "throws: RangeError: dimensions are too large"},
      {"no new", "Graphics.Image(1, 1, g => 0)", "throws: TypeError: must be called with new"},
      {"any order", "px(new Graphics.Image(g => 0, 'red', 4, 3), 1, 1)", "#ff0000ff"},
      {"starts transparent", "px(new Graphics.Image(4, 4, g => 0), 1, 1)", "#00000000"},
      {"painter draws", "px(new Graphics.Image(8, 8, g => { g.fillStyle = 'blue'; g.fillRect(0, 0, 4, 8); }), 1, 1)",
       "#0000ffff"},
      {"outside", "px(filled(4, 4, 'red'), 4, 0)", "none"},
      {"painter throws", "new Graphics.Image(4, 4, g => { throw new Error('no'); })", "throws: Error: no"},
      {"update keeps", "let u = filled(4, 4, 'red'); u.update(g => { g.fillStyle = 'lime'; g.fillRect(0, 0, 2, 2); }); px(u, 0, 0) + px(u, 3, 3)",
       "#00ff00ff#ff0000ff"},
      {"update clears", "let w = filled(4, 4, 'red'); w.update(g => 0, 'white'); px(w, 3, 3)", "#ffffffff"},
      {"update needs a painter", "filled(4, 4, 'red').update(42)", "throws: TypeError: painter is not a function"},
      {"crop", "let big = filled(100, 100, 'red'); let c = big.crop(-10, -10, 20, 20); [c.width, c.height].join()",
       "10,10"},
      {"bgra bytes", "filled(2, 1, 'red').toBytes('bgra').byteLength", "8"},
      {"png round trip", "let back = Graphics.Image.fromBytes(filled(3, 2, 'lime').toBytes()); [back.width, back.height, back.packaging, px(back, 1, 1)].join()",
       "3,2,image/png,#00ff00ff"},
      {"jpeg", "Graphics.Image.fromBytes(filled(3, 2, 'lime').toBytes('jpeg')).width", "3"},
      {"gif", "filled(2, 2, 'red').toBytes('gif')", "throws: TypeError: unknown packaging"},
      {"short bytes", "Graphics.Image.fromBytes(new ArrayBuffer(3))", "null"},
  };
  xdomjs_test::expect_expressions(v, cases);
}

// compose changes the image it is called on and touches just the area that the source covers. That
// is why red survives at (2, 2) beside a 2 by 2 source, and why 'copy' leaves the rest of the
// target as it was.
TEST(script_image, compose_operators) {
  script_view v(page(helpers));
  // A position needs both coordinates: with a single one the source goes to (0, 0). A negative
  // position skips the source's first columns, so at -2 the source's blue right half lands on
  // columns 0 and 1, and columns 2 and 3 stay red. dst-in multiplies the target by the source's
  // alpha, here 0, and xor keeps each image where the other is transparent, so two opaque ones
  // erase each other. An unknown operator or a source that is no image throws.
  static const expression_case cases[] = {
      {"src-over of opaque", "let d = filled(4, 4, 'red'); d.compose(filled(2, 2, 'blue'), 'src-over'); px(d, 1, 1) + px(d, 2, 2)",
       "#0000ffff#ff0000ff"},
      {"dst-in of transparent", "let e = filled(4, 4, 'red'); e.compose(filled(4, 4, 'transparent'), 'dst-in'); px(e, 1, 1)",
       "#00000000"},
      {"copy takes alpha", "let f = filled(4, 4, 'red'); f.compose(filled(4, 4, '#0000ff80'), 'copy'); filled(1, 1, '#0000ff80').colorAt(0, 0).A == f.colorAt(2, 2).A",
       "true"},
      {"place", "let h = filled(40, 40, 'red'); h.compose(filled(5, 5, 'lime'), 'src-over', 10, 20); px(h, 10, 20) + px(h, 9, 20)",
       "#00ff00ff#ff0000ff"},
      {"one coordinate", "let k = filled(40, 40, 'red'); k.compose(filled(5, 5, 'lime'), 'src-over', 10); px(k, 0, 0)",
       "#00ff00ff"},
      {"negative moves the source", "let m = filled(4, 4, 'red'); let s = filled(4, 4, 'lime'); s.update(g => { g.fillStyle = 'blue'; g.fillRect(2, 0, 2, 4); }); m.compose(s, 'copy', -2, 0); px(m, 0, 0) + px(m, 2, 0)",
       "#0000ffff#ff0000ff"},
      {"xor", "let x = filled(2, 2, 'red'); x.compose(filled(2, 2, 'blue'), 'xor'); px(x, 0, 0)", "#00000000"},
      {"unknown", "filled(2, 2, 'red').compose(filled(1, 1, 'red'), 'multiply')",
       "throws: TypeError: unknown operation"},
      {"not an image", "filled(2, 2, 'red').compose(42, 'copy')", "throws: TypeError: not an image"},
  };
  xdomjs_test::expect_expressions(v, cases);
}

// Several settings can be written but not read back: after a line width of 3 and a red stroke, the
// readers still answer 0 and empty text. A script that needs the old value has to use save and
// restore, which do bring back the opacity and the composition. Keywords read back in lower case,
// and an unknown textAlign reads as 'auto'. An opacity below 0 leaves the earlier value in place.
TEST(script_graphics, members_settings_and_drawing) {
  script_view v(page(helpers));
  // Filling at opacity 0.5 gives an alpha of about 128, and the red channel reads about 128 as
  // well, because colorAt returns colours already multiplied by alpha. The stroke is 4 wide around
  // y 2 and so fills the image's height. The rule name 'evenodd' counts in lower case alone; in
  // capitals the fill uses the nonzero rule, and the point inside both rectangles is painted. That
  // case also shows that a path outlives a fill, since it is filled twice.
  static const expression_case cases[] = {
      {"tag and chaining", "let r; new Graphics.Image(4, 4, g => { r = [Object.prototype.toString.call(g), g.beginPath() !== g].join(); }); r",
       "[object Graphics2D],true"},
      {"readers", "let t; new Graphics.Image(4, 4, g => { g.lineWidth = 3; g.strokeStyle = 'red'; t = [g.lineWidth, g.strokeStyle, g.fillStyle, g.font].join('|'); }); t",
       "0|||"},
      {"keywords", "let k; new Graphics.Image(4, 4, g => { g.textAlign = 'CENTER'; let a = g.textAlign; g.textAlign = 'nowhere'; g.lineJoin = 'round'; k = [a, g.textAlign, g.lineJoin, g.lineCap].join(); }); k",
       "center,auto,round,butt"},
      {"alpha", "let a; new Graphics.Image(4, 4, g => { g.globalAlpha = 1.5; g.globalAlpha = -0.1; let x = g.globalAlpha; g.globalAlpha = 0.5; g.save(); g.globalAlpha = 0.25; g.restore(); a = [x, g.globalAlpha].join(); }); a",
       "1,0.5"},
      // Fills and strokes are drawn at the state's opacity; text keeps its own.
      {"alpha fills and strokes",
       "let half = new Graphics.Image(8, 4, g => { g.globalAlpha = 0.5; g.fillStyle = 'red'; g.fillRect(0, 0, 4, 4);"
       " g.strokeStyle = 'blue'; g.lineWidth = 4; g.beginPath(); g.moveTo(4, 2); g.lineTo(8, 2); g.stroke(); });"
       " const near = (n, to) => Math.abs(n - to) <= 1;"
       " [near(half.colorAt(1, 1).A, 128), near(half.colorAt(1, 1).R, 128), near(half.colorAt(6, 2).A, 128)].join()",
       "true,true,true"},
      {"composition is stored",
       "let mode; new Graphics.Image(4, 4, g => { g.globalCompositeOperation = 'XOR'; g.save(); g.globalCompositeOperation = 'copy';"
       " g.restore(); mode = g.globalCompositeOperation; }); mode",
       "xor"},
      {"no surface", "let n = new Graphics(); [n.globalAlpha, n.closePath(), n.setLineDash([])].join()",
       "1,,false"},
      {"dashes", "let d; new Graphics.Image(4, 4, g => { d = g.setLineDash([]); }); d", "true"},
      {"dashes need an array", "new Graphics.Image(4, 4, g => { g.setLineDash(4); })", "throws: TypeError: Array expected"},
      {"path under the beginPath transform",
       "px(new Graphics.Image(20, 20, g => { g.beginPath(); g.moveTo(0, 5); g.translate(10, 0); g.lineTo(0, 15); g.lineTo(-10, 15); g.fillStyle = 'red'; g.fill(); }), 3, 13)",
       "#ff0000ff"},
      {"evenodd", "px(new Graphics.Image(30, 30, g => { g.beginPath(); g.rect(0, 0, 30, 30); g.rect(10, 10, 10, 10); g.fillStyle = 'red'; g.fill('evenodd'); }), 15, 15)",
       "#00000000"},
      {"rule in capitals", "px(new Graphics.Image(30, 30, g => { g.beginPath(); g.rect(0, 0, 30, 30); g.rect(10, 10, 10, 10); g.fillStyle = 'transparent'; g.fill('nonzero'); g.fillStyle = 'red'; g.fill('EVENODD'); }), 15, 15)",
       "#ff0000ff"},
      {"clearRect", "px(new Graphics.Image(8, 8, 'red', g => { g.clearRect(1.5, 1.5, 4, 4); }), 2, 2)", "#00000000"},
      {"gradient fill", "px(new Graphics.Image(10, 10, g => { g.fillStyle = g.createLinearGradient(0, 0, 10, 0).addColorStop(0, 'red').addColorStop(1, 'red'); g.fillRect(0, 0, 10, 10); }), 5, 5)",
       "#ff0000ff"},
      {"draw a path filled and stroked", "px(new Graphics.Image(20, 20, g => { g.fillStyle = 'lime'; g.draw(new Path2D('M0 0 H10 V10 H0 Z'), {x: 5, y: 5}); }), 10, 10)",
       "#00ff00ff"},
      {"drawImage at a point", "let src = filled(4, 4, 'blue'); px(new Graphics.Image(20, 20, g => g.drawImage(src, 10, 12)), 11, 13)",
       "#0000ffff"},
      {"drawImage with one number", "let s2 = filled(4, 4, 'blue'); px(new Graphics.Image(20, 20, g => g.drawImage(s2, 0)), 1, 1)",
       "#00000000"},
      {"pushLayer forms", "let errs = []; new Graphics.Image(4, 4, g => { for (const args of [[], [1, 2, 3], [0, 0, 'w', 10], ['content-box']]) try { g.pushLayer(...args); } catch (e) { errs.push(e.message); } }); errs.join('|')",
       "unrecognized parameters|unrecognized parameters|width shall be a number|layer shape is applicable only to element's graphics"},
      {"clip layer at half", "let c = new Graphics.Image(10, 10, g => { g.pushLayer(new Path2D('M0 0 H5 V10 H0 Z'), 0.5); g.fillStyle = 'red'; g.fillRect(0, 0, 10, 10); g.popLayer(); }); [c.colorAt(2, 2).A > 100 && c.colorAt(2, 2).A < 150, c.colorAt(8, 2).A].join()",
       "true,0"},
      {"filter layer", "let gr = new Graphics.Image(10, 10, g => { g.pushLayer(0, 0, 10, 10, 1, 'grayscale(100%)'); g.fillStyle = 'red'; g.fillRect(0, 0, 10, 10); g.popLayer(); }).colorAt(5, 5); [gr.R, gr.G, gr.B, gr.A].join()",
       "54,54,54,255"},
      {"filter list", "let gl = new Graphics.Image(10, 10, g => { g.pushLayer(0, 0, 10, 10, ['grayscale(1)', 'invert(1)']); g.fillStyle = 'black'; g.fillRect(0, 0, 10, 10); g.popLayer(); }).colorAt(5, 5); gl.R",
       "255"},
      {"text", "let tw; new Graphics.Image(100, 30, g => { g.font = '12px sans-serif'; tw = g.measureText('Hello').width; g.fillText('Hello', 0, 20); }); tw > 10",
       "true"},
      {"centred metrics", "let m; new Graphics.Image(100, 30, g => { g.textAlign = 'center'; m = g.measureText('Hello'); }); m.actualBoundingBoxLeft == -m.width / 2",
       "true"},
      {"bad numbers draw nothing", "px(new Graphics.Image(8, 8, g => { g.fillStyle = 'red'; g.translate(NaN, 1); g.scale(Infinity); g.setTransform(1, 0, 0, 1, NaN, 0); g.beginPath(); g.moveTo(NaN, 0); g.arc(Infinity, 0, 5, 0, 7); g.arcTo(0, 0, 1, 1, -5); g.ellipse(0, 0, NaN, 1, 0, 0, 1); g.fill(); g.drawImage(filled(2, 2, 'red'), 8, 8, -8, -8); g.drawImage(filled(2, 2, 'red'), 0, 0, 1e30, 1e30, 0, 0, 1e30, 1e30); g.pushLayer(0, 0, 4, 4); g.pushLayer(new Path2D('M0 0 H2 V2 Z')); }), 7, 7)",
       "#00000000"},
      {"numbers past the integer range", "let big = filled(2, 2, 'red'); px(new Graphics.Image(8, 8, g => { try { g.pushLayer('content-box', 1e30); } catch (e) {} g.draw(big, {x: 6, y: 6, srcX: 1e30, srcY: -1e30, srcWidth: 1e30, srcHeight: NaN}); g.draw(new Graphics.Text('x'), {x: 0, y: 0, alignment: 1e30}); }), 7, 7)",
       "#00000000"},
      {"garbage path data", "new Path2D('M 1 1 L nonsense 5')", "throws: TypeError: wrong path initialization format"},
      {"kept context", "let kept; new Graphics.Image(4, 4, g => { kept = g; }); kept.fillRect(0, 0, 4, 4) instanceof Graphics", "true"},
  };
  // grayscale weighs red by 0.2126, and 0.2126 times 255 gives 54. Filters in a list run in order:
  // black stays black in grey and then inverts to 255. The clip layer paints x 0 to 5 at half
  // opacity and nothing at x 8. In the bad-number cases the pixel at (7, 7) is chosen because a
  // draw could reach it: a size of -8 from (8, 8), taken backwards, would cover it, and so would
  // the 2 by 2 image placed at (6, 6).
  xdomjs_test::expect_expressions(v, cases);
}

// The width and height methods read or write by argument count: without an argument they answer an
// array of measures, and with one they set the size. width(200) answers a Text, so it can be
// chained.
TEST(script_text, layout_members) {
  script_view v(page(""));
  static const expression_case cases[] = {
      {"bad arguments", "new Graphics.Text(1)", "throws: TypeError: wrong text initialization parameters"},
      {"no class", "new Graphics.Text('abc', '').class", ""},
      {"font replaces the style", "let t = new Graphics.Text('abc'); t.style = 'color:red'; t.font = '12px serif'; [t.style, t.font].join('|')",
       "font:12px serif|12px serif"},
      {"font of another style", "let u = new Graphics.Text('abc'); u.style = 'color:red'; u.font", ""},
      {"lineChars", "let l = new Graphics.Text('one line'); [l.lineChars(), l.lineChars(5), l.lineMetrics(9).length].join('|')",
       "one line||0"},
      {"widths", "new Graphics.Text('abc def').width().length", "3"},
      {"width answers Text", "new Graphics.Text('abc').width(200) instanceof Graphics.Text", "true"},
      {"width wraps", "let wr = new Graphics.Text('aaa bbb ccc ddd'); let one = wr.lines; wr.width(10); [one, wr.lines > 1].join()",
       "1,true"},
      {"height", "let hi = new Graphics.Text('abc'); hi.height(50); hi.height()[1]", "50"},
      {"baselines", "let m; new Graphics.Image(4, 4, g => { m = g.measureText('x'); }); [m.hangingBaseline, m.alphabeticBaseline, m.ideographicBaseline].join()",
       "0,0,0"},
  };
  xdomjs_test::expect_expressions(v, cases);
}

}  // namespace

namespace {

TEST(script_image, load_and_style_images) {
  // The path is built from the source directory, so the test doesn't depend on where it is
  // started.
  const std::string png = "file://" VORLIX_SOURCE_DIR "/tests/data/render/page.png";
  script_view v("<html><body><div style=\"width:10px;height:10px;background-image:url('" + png +
                "')\"></div><script>const d = document.body.firstElementChild; let got = 'none';</script></body></html>");
  // An argument that is neither a URL nor a request throws at once, before there is a promise to
  // reject, as the empty object further down does too.
  EXPECT_EQ(v.eval("Graphics.Image.load(42)"), "throws: TypeError: url or request expected");
  // The trailing 1 gives the evaluation a plain answer while the handlers wait. They store their
  // outcome in got, which is read after the view has run until idle.
  ASSERT_EQ(v.eval("Graphics.Image.load('" + png + "').then(i => got = [i.width > 0, i.packaging, i.src.endsWith('page.png')].join(), e => got = e); 1"),
            "1");
  (void)v.view->run_until_idle(1000);
  EXPECT_EQ(v.eval("got"), "true,image/png,true");
  // A failed load rejects with a plain string, not an Error object. The typeof in front of the
  // text makes that part of what is checked.
  ASSERT_EQ(v.eval("Graphics.Image.load('file:///no/such/file.png').then(i => got = 'loaded', e => got = typeof e + ' ' + e); 1"),
            "1");
  (void)v.view->run_until_idle(1000);
  EXPECT_EQ(v.eval("got.startsWith('string load ')"), "true") << v.eval("got");
  // A Request object is loaded as it is.
  ASSERT_EQ(v.eval("Graphics.Image.load(new Request('" + png + "')).then(i => got = 'request ' + i.width, e => got = e); 1"),
            "1");
  (void)v.view->run_until_idle(1000);
  // The number is the pixel width of the test picture, so it has to change along with page.png.
  EXPECT_EQ(v.eval("got"), "request 400");
  EXPECT_EQ(v.eval("Graphics.Image.load({})"), "throws: TypeError: url or request expected");
  (void)v.view->run_until_idle(1000);
  // The div's background has to be loaded before imageOf can answer it, hence the idle run above.
  // A property that holds no image, such as color, gives null.
  EXPECT_EQ(v.eval("d.style.imageOf('background-image') instanceof Graphics.Image"), "true");
  EXPECT_EQ(v.eval("d.style.imageOf('color')"), "null");
}

// Style text that needs the element: evaluated as a CSS value for it (an
// image's drawing belongs to the document).
TEST(script_graphics, style_text_evaluated_for_the_element) {
  // The root's colour is lime because an image painter has no element of its own: currentcolor
  // then resolves against the document.
  script_view v("<html style='color:lime'><body><script>" + std::string(helpers) + "</script></body></html>");
  // Setting an unknown colour name does not keep the earlier one. The red set just before is
  // dropped, so the fill leaves the pixel transparent. The last case pads a valid colour with 100
  // blanks, and the long text must still be read as blue.
  static const expression_case cases[] = {
      {"a colour name", "px(new Graphics.Image(4, 4, g => { g.fillStyle = 'red'; g.fillRect(0, 0, 4, 4); }), 1, 1)",
       "#ff0000ff"},
      {"currentcolor", "px(new Graphics.Image(4, 4, g => { g.fillStyle = 'currentcolor'; g.fillRect(0, 0, 4, 4); }), 1, 1)",
       "#00ff00ff"},
      {"no colour fills nothing",
       "px(new Graphics.Image(4, 4, g => { g.fillStyle = 'red'; g.fillStyle = 'no-such-colour'; g.fillRect(0, 0, 4, 4); }), 1, 1)",
       "#00000000"},
      {"a long text", "px(new Graphics.Image(4, 4, g => { g.fillStyle = 'rgb(0, 0, 255)' + ' '.repeat(100); g.fillRect(0, 0, 4, 4); }), 1, 1)",
       "#0000ffff"},
  };
  xdomjs_test::expect_expressions(v, cases);
}

// bindImage acts on its second argument: with none it reads the bound image, with an image it
// binds, and with null it unbinds. Binding and unbinding answer true on success, so a second
// unbind answers false, and so does binding a number, which leaves the earlier image in place.
TEST(script_image, bound_to_document_urls) {
  script_view v(page(helpers));
  // The rows depend on their order and share one global scope: made is created in the second row
  // and used by the third, and the binding lasts until the final row removes it. Relative and
  // absolute forms of a URL lead to the same image. In the mirrored case the bound image is red
  // then blue. The background layer is mirrored, so its first pixel is blue, while the foreground
  // layer naming the same URL still starts with red, which shows that mirroring leaves the bound
  // image itself alone.
  static const expression_case cases[] = {
      {"nothing bound yet", "document.bindImage('made.png')", "null"},
      {"bind", "var made = filled(3, 2, 'red'); document.bindImage('made.png', made)", "true"},
      {"the source becomes the URL", "made.src.endsWith('made.png')", "true"},
      {"read back, relative or absolute", "var back = document.bindImage('made.png'); [back.width, px(back, 1, 1),"
                                          " document.bindImage(document.url('made.png')).height].join()",
       "3,#ff0000ff,2"},
      {"a style naming the URL shows it",
       "document.body.innerHTML = '<div style=\"width:4px;height:4px;background-image:url(made.png)\"></div>';"
       " px(document.body.firstElementChild.style.imageOf('background-image'), 0, 0)",
       "#ff0000ff"},
      // imageOf gives the layer's image as painted: mirrored by the mapping.
      {"mirrored as the style maps it",
       "document.bindImage('two.png', new Graphics.Image(2, 1, g => { g.fillStyle = 'red'; g.fillRect(0, 0, 1, 1);"
       " g.fillStyle = 'blue'; g.fillRect(1, 0, 1, 1); }));"
       " document.body.innerHTML = '<div style=\"width:4px;height:4px;foreground-image:url(two.png);"
       "background-image:url(two.png);mapping:left-to-right(background-image)\"></div>';"
       " const st = document.body.firstElementChild.style;"
       " [px(st.imageOf('background-image'), 0, 0), px(st.imageOf('foreground-image'), 0, 0)].join()",
       "#0000ffff,#ff0000ff"},
      {"neither image nor null", "document.bindImage('made.png', 5)", "false"},
      {"unbind", "[document.bindImage('made.png', null), document.bindImage('made.png', null),"
                 " document.bindImage('made.png')].map(String).join()",
       "true,false,null"},
  };
  xdomjs_test::expect_expressions(v, cases);
}

}  // namespace
