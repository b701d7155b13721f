class C { get eval() {} arguments() {} static eval() {} }
