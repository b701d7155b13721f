class A {
  x = 1;
  constructor(y) { this.y = y; }
  get double() { return this.y * 2; }
  static make() { return new A(2); }
}
class B extends A {
  m() { return super.double + 1; }
}
