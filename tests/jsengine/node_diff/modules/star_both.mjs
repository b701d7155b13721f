export * from "./star_x.mjs";
export * from "./star_y.mjs";
