// A pure client application: the desktop host serves one shell page for every path.
export const ssr = false;
export const prerender = false;
