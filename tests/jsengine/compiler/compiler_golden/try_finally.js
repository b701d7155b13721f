function f(x) {
  try {
    if (x) return 1;
    g();
  } catch (e) {
    h(e);
  } finally {
    done();
  }
  return 2;
}
