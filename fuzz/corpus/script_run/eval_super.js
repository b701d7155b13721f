var o = { m() { return (() => eval('super.x'))(); } }; o.m();
function f() { return eval('arguments'); } f();
