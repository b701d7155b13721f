const p = new Graphics.Path("M 0 0 L 10 10 Q 5 5 0 10 Z A 3 3 0 1 1 8 8");
p.rect(1, 1, 5, 5); p.arc(4, 4, 3, 0, 7);
const img = new Graphics.Image(40, 30, g => { g.fillStyle = "red"; g.fill(p); g.strokeStyle = "#0f0"; g.lineWidth = 3; g.stroke(p); g.draw(p, {x: 2, y: 2}); });
img.colorAt(5, 5);
document.$("#a").paintContent = g => { g.fillRect(0, 0, 10, 10); };
document.$("#a").requestPaint();
