// Where the sign-in service may send a browser: only to the site, the desktop app's page and
// the configured web origins. Anything else falls back to the site, as the real service does,
// so a crafted link cannot carry a code or tokens to a stranger's origin.

export function safeRedirect(redirectTo, config) {
	if (typeof redirectTo === 'string' && redirectTo !== '') {
		try {
			const url = new URL(redirectTo);
			if (config.redirectOrigins.includes(url.origin) || isAppOrigin(url, config)) return url.href;
		} catch {
			// An unparsable target counts as none.
		}
	}
	return config.siteUrl;
}

function isAppOrigin(url, config) {
	// app://tevra.localhost has no origin in the URL standard ("null"), so it is compared by parts.
	const app = new URL(config.appOrigin);
	return url.protocol === app.protocol && url.host === app.host;
}

/** Appends query parameters to a URL, keeping its own query and fragment. */
export function withQuery(target, params) {
	const url = new URL(target);
	for (const [name, value] of Object.entries(params)) url.searchParams.set(name, value);
	return url.href;
}

/** Replaces a URL's fragment with the given parameters (the implicit flow's answer). */
export function withFragment(target, params) {
	const url = new URL(target);
	url.hash = new URLSearchParams(params).toString();
	return url.href;
}
