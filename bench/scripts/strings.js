var s = "", total = 0;
for (var i = 0; i < 200000; i++) { s = s + "ab"; if (s.length > 1000) { total += s.length; s = ""; } }
print(total + s.length);
