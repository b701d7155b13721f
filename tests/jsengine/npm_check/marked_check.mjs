// Renders a set of Markdown documents with the npm package marked (its ES
// module build, beside this file in node_modules) and prints the HTML, so
// that vjs-run --module and node can be compared line by line. marked reads
// the last token of each list with `at(-1)`.
import { marked, Lexer } from "./node_modules/marked/lib/marked.esm.js";

const print = globalThis.print ?? ((...args) => console.log(...args));

const documents = [
  "# Title\n\nA paragraph with *emphasis*, **strong** text, `code` and a [link](https://example.com \"title\").",
  "Setext heading\n==============\n\nSecond level\n------------",
  "- one\n- two\n  - nested *a*\n  - nested b\n- three\n\n1. first\n2. second\n\n   continued paragraph\n3. third",
  "> quoted\n> > nested quote\n>\n> back out\n\nafter",
  "```js\nconst x = 1 < 2 && 3 > 2;\n```\n\n    indented code\n    block",
  "| name | count |\n| :--- | ---: |\n| tea | 3 |\n| cake | 14 |",
  "Line one  \nline two\\\nline three\n\n***\n\n- [x] done\n- [ ] open",
  "<div class=\"raw\">\n*not markdown*\n</div>\n\nInline <b>html</b> &amp; entities &copy; &#169;",
  "Auto link <https://example.org> and www.example.com and mail@example.com.\n\n~~struck~~ text",
  "[ref]: https://example.com/ref\n\nA [reference][ref] link and ![an image](img.png \"pic\").",
  "1) paren list\n2) second\n\n* star\n+ plus\n- dash",
  "Tricky *emphasis **nested** here* and _under_score_ and 2*3*4.",
  "",
];

documents.forEach((source, index) => {
  print(`--- document ${index}`);
  print(marked.parse(source));
});
print("--- tokens");
const tokens = Lexer.lex("# Head\n\n- a\n- b\n\ntext");
print(tokens.map((token) => token.type).join(" "));
print(JSON.stringify(tokens.at(-1)));
print("--- inline");
print(marked.parseInline("**bold** and `code`"));
