console.log("first: start");
await null;
console.log("first: after its await");
export const first = "one";
