function f() { var arguments; return typeof arguments; } f();
function g() { { function arguments() {} } return arguments; } g();
