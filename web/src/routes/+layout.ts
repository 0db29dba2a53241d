import { isDesktopBuild } from '$lib/app/environment';

// The desktop build renders only in the client; the embedded host serves one shell page for
// every path.
export const prerender = false;
export const ssr = !isDesktopBuild;
