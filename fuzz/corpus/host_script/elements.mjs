const a = document.$("#a");
a.append(<b class="y">new</b>);
a.innerHTML = "<i>x</i><ul><li>1<li>2</ul>";
for (const e of document.$$("li")) e.textContent += "!";
a.classList.add("z"); a.style.color = "blue"; a.setAttribute("data-x", "1");
document.$("#i").value = "typed"; a.scrollTo(0, 10); a.state.disabled = true;
const r = document.createRange(); r.selectNodeContents(a); r.deleteContents();
a.remove();
