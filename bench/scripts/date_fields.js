// Date field loop: UTC fields in and out, so every zone gives the same sum.
var sum = 0;
var d = new Date(0);
for (var i = 0; i < 200000; i++) {
  d.setTime(Date.UTC(1950 + (i % 100), i % 12, 1 + (i % 28), i % 24, i % 60, (i * 7) % 60, i % 1000));
  sum += d.getUTCFullYear() + d.getUTCMonth() + d.getUTCDate() + d.getUTCHours() + d.getUTCMinutes() +
         d.getUTCSeconds() + d.getUTCMilliseconds() + d.getUTCDay();
  d.setUTCDate(d.getUTCDate() + 40);
  sum = (sum + d.getUTCMonth() * 31 + d.getUTCDay()) % 1000000007;
}
print(sum);
