if (1) { function f() {} } f();
{ function k() {} }
let m = 1; { function m() {} }
switch (1) { case 1: function s() {} }
