var o = {}; o.a++; o.b += 1; o.c ||= 2; o.d ??= 3;
class C { #a = 1; m() { this.#a += 1; } }
x y
