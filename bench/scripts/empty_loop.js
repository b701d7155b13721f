function count() { for (var i = 0; i < 1e7; i++) {} return i; }
print(count());
