export const EXPECTED_INLINE_SCRIPTS = 4;

/** The texts of the script elements without a src attribute, in document order. */
export function inlineScripts(html) {
	const scripts = [];
	const pattern = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
	for (const match of html.matchAll(pattern)) {
		if (!/\ssrc\s*=/i.test(match[1])) scripts.push(match[2]);
	}
	return scripts;
}

/** Attributes such as onclick= inside any start tag. */
export function inlineHandlers(html) {
	const handlers = [];
	const withoutScripts = html.replace(/<script\b[^>]*>[\s\S]*?<\/script\s*>/gi, '<script>');
	const withoutComments = withoutScripts.replace(/<!--[\s\S]*?-->/g, '');
	for (const tag of withoutComments.matchAll(/<[a-z][^>]*>/gi)) {
		for (const attribute of tag[0].matchAll(/\s(on[a-z]+)\s*=/gi)) handlers.push(attribute[1]);
	}
	return handlers;
}

export function inspectBootPage(html) {
	const problems = [];
	const scripts = inlineScripts(html).length;
	if (scripts !== EXPECTED_INLINE_SCRIPTS) {
		problems.push(`expected ${EXPECTED_INLINE_SCRIPTS} inline scripts, found ${scripts}`);
	}
	const handlers = inlineHandlers(html);
	if (handlers.length > 0) problems.push(`inline event handlers: ${handlers.join(', ')}`);
	return problems;
}
