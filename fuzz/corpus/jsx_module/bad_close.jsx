export const e = <div>text</
