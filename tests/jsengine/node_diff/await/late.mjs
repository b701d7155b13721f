print("late: runs");
await null;
export const value = "late";
