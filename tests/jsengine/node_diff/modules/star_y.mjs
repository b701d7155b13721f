export const shared = "y";
export const onlyY = 2;
