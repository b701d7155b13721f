const u = new URL("https://user:pw@h.example:8080/a/../b?x=1&y=%zz#f");
u.searchParams.append("k", "\u00e9"); u.pathname = "/c d"; String(u);
new URL("rel", "file:///fuzz/page.htm").href;
new Intl.NumberFormat("de-DE", { style: "currency", currency: "EUR" }).format(-1234.5678);
new Intl.DateTimeFormat("ja-JP", { dateStyle: "full", timeZone: "UTC" }).format(new Date(0));
new Intl.Collator("sv").compare("\u00e4", "z");
