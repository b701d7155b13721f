function f(a, g = () => a) { a = 2; return g(); } f(1);
function h(a, g = () => a) { var a; a = 2; return g(); } h(1);
