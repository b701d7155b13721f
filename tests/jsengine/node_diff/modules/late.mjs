import "./print.mjs";
print("late evaluates");
export const value = 42;
export const other = true;
