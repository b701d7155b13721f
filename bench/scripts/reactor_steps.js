// The Reactor benchmark's steps, shared by our engine and the node peer:
// `h` makes a virtual node, `render(vnode)` makes the list element match it.
// Kids are given as one array: the form both makers take.
function reactor_steps(h, render, keyed, n) {
  var items = [];
  for (var i = 0; i < n; ++i) items.push(i);
  function list(keys) {
    return h("ul", null, keys.map(function (k) {
      return keyed ? h("li", {key: "k" + k}, ["item " + k]) : h("li", null, ["item " + k]);
    }));
  }
  render(list(items));
  items.reverse();
  render(list(items));
  items.shift();
  render(list(items));
  items.push(n);
  render(list(items));
}
