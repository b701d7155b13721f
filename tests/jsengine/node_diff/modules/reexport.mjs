export { add as default } from "./math.mjs";
export * from "./math.mjs";
