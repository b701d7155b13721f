var total = 0;
for (var i = 0; i < 10; i++) {
  if (i == 5) continue;
  total += i;
}
while (total > 0) total--;
