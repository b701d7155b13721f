var i = 0; a: b: while (1) { if (i++) break; continue a; }
01.a; 09.5;
