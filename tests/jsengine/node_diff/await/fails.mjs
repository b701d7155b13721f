await null;
throw new Error("fails after an await");
