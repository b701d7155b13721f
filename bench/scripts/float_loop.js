var s = 0.5;
for (var i = 1; i < 2000000; i++) { s = s * 1.0000001 + 1 / i; }
print(s - s % 1);
