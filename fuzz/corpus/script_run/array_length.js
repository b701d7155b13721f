var a = []; a[2147483648] = 1; a.length; a[4294967294] = 2; a.length = 3;
