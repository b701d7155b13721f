var a = { b: { c() { return this; } } }; (a?.b.c)(); (a.b?.c)(); ((a?.b.c))(); (a?.b.c)`x`;
