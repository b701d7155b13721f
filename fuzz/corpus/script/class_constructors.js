(class {})
class a extends b { c() { [super.d] = e } }
(class {a=0})
