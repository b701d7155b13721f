// The value both sides of bench_script_values pack: about 1 MB as JSON.
function script_values_data() {
  var rows = [];
  for (var i = 0; i < 9000; ++i)
    rows.push({id: i, name: "row " + i, tags: ["alpha", "beta"], score: i * 1.5, active: i % 2 == 0,
               nested: {x: i, y: -i}});
  return {title: "bench", rows: rows};
}
