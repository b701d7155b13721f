const s = storage.open("fuzz.db");
s.root = { list: [1, "a", { n: 2n }], when: new Date(5) };
const idx = s.createIndex("string", true);
idx.set("k", { v: 1 }); s.commit();
s.root.list.push(s.root.when); s.close();
const d = sys.fs.readdirSync(".");
sys.fs.unlinkSync("fuzz.db");
