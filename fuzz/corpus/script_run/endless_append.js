var s = ''; for (var k = 0; ~k < 1000; k++) s += ',' + k;
function f() { var t = ''; for (var i = 0; i < 100; i++) t = t + i; return t; } f();
