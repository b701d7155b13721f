print("first: before its await");
await null;
print("first: after its await");
export const first = "one";
