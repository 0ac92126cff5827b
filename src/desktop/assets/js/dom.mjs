// The page's one DOM helper.

export const $ = (id) => document.getElementById(id);
