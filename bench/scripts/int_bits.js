var h = 0;
for (var i = 0; i < 3000000; i++) { h = ((h << 5) - h + (i & 255)) | 0; h = h ^ (h >>> 13); }
print(h);
