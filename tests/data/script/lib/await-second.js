console.log("second: start");
export const second = await Promise.resolve("two");
console.log("second: after its await");
