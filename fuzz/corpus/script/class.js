class A { #x = 1; static #m() {} get y() { return this.#x?.5:1; } }
