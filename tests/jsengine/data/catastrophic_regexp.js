// Exponential backtracking: only the time limit ends it.
print("start");
/(a+)+$/.test("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab");
print("not reached");
