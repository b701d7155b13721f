export const shared = "x";
export const onlyX = 1;
export default "x default";
