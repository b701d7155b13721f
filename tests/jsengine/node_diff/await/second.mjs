print("second: before its await");
export const second = await Promise.resolve("tw").then((text) => text + "o");
print("second: after its await");
